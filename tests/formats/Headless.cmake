# The built VST3 in a host without any display (a DAW's command-line export):
# the KettlerunVst3Headless cases run in a process of their own with DISPLAY
# unset and the X connection recorder preloaded. Run among the suite's other
# tests, under its X server, the same cases skip.
add_library(KettlerunXConnectionRecorder SHARED "${CMAKE_CURRENT_SOURCE_DIR}/support/x-connection-recorder.c")
set_target_properties(KettlerunXConnectionRecorder PROPERTIES C_VISIBILITY_PRESET default)
target_link_libraries(KettlerunXConnectionRecorder PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(KettlerunTests KettlerunXConnectionRecorder)

add_test(NAME KettlerunVst3Headless.WithoutAnyDisplay
    COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/support/without-display.sh"
        "$<TARGET_FILE:KettlerunXConnectionRecorder>"
        "${CMAKE_CURRENT_SOURCE_DIR}/support/with-private-home.sh" "$<TARGET_FILE:KettlerunTests>"
        "--gtest_filter=KettlerunVst3Headless.*")
set_tests_properties(KettlerunVst3Headless.WithoutAnyDisplay PROPERTIES
    TIMEOUT 300
    FAIL_REGULAR_EXPRESSION "Leaked objects detected: |Dangling pointer deletion! Class: |JUCE Assertion failure in ")
