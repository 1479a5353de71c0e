# Read by ctest after the discovered tests: measuring tests whose work is fixed
# (a hundred project loads into one hosted instance) and whose time therefore
# follows the machine's load get a longer limit than the suite's 600 s, and their
# hang report comes shortly before it. The hundred loads took 61 s on an idle
# machine and 206 s with every processor busy: the limit lies ten times above that.
foreach(long_test
        "KettlerunVst3Memory.LoadingEveryEffectAndNoneAgainAndAgainKeepsTheHeapLevel")
    set_tests_properties("${long_test}" PROPERTIES
        TIMEOUT 2400
        ENVIRONMENT "KETTLERUN_TEST_HANG_REPORT_SECONDS=2370")
endforeach()
