# Read by ctest after the discovered tests: measuring tests whose work is fixed
# (a hundred project loads into one hosted instance) and whose time therefore
# follows the machine's load get a longer limit than the suite's 300 s, and their
# hang report comes shortly before it.
foreach(long_test
        "KettlerunVst3Memory.LoadingEveryEffectAndNoneAgainAndAgainKeepsTheHeapLevel")
    set_tests_properties("${long_test}" PROPERTIES
        TIMEOUT 900
        ENVIRONMENT "KETTLERUN_TEST_HANG_REPORT_SECONDS=870")
endforeach()
