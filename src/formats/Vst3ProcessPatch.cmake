# The plug-in's VST3 wrapper is built against a copy of JUCE 7.0.5's
# juce_VST3Common.h with two mends; the copy is made here from the system
# JUCE, so a fresh machine needs nothing else. A mend whose lines are not
# found (another JUCE) is left out, and with neither the header is used as it is.
#
# 1. The wrapper copies each bus's channel mapping, a std::vector inside, on
#    every process call (ClientBufferMapperData::setUpInputChannels:
#    `const auto mapping = map[busIndex];`): a heap allocation on the host's
#    audio thread in every block. The copy takes a reference instead.
#
# 2. A restart request (a new latency once the host activates the plug-in,
#    say) must reach the host on its UI thread. On Linux the wrapper services
#    its messages on a thread of its own until the host attaches an editor's
#    run loop, so a request made on the host's thread was posted to that
#    thread and the host was called from it. The copy answers at once on the
#    thread that created the controller, which the host calls it from; other
#    threads still post, and a posted request that an earlier answer already
#    took sends nothing.
set(_vst3_common_source "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(_vst3_patched_root "${CMAKE_CURRENT_BINARY_DIR}/juce_patched")
set(_vst3_patched_header "${_vst3_patched_root}/juce_audio_processors/format_types/juce_VST3Common.h")

if(EXISTS "${_vst3_common_source}")
    file(READ "${_vst3_common_source}" _vst3_common)
    set(_vst3_mends "")

    set(_vst3_copied_line "            const auto mapping = map[busIndex];")
    set(_vst3_referenced_line "            const auto& mapping = map[busIndex];")
    string(FIND "${_vst3_common}" "${_vst3_copied_line}" _vst3_at)

    if(_vst3_at GREATER -1)
        string(REPLACE "${_vst3_copied_line}" "${_vst3_referenced_line}" _vst3_common "${_vst3_common}")
        list(APPEND _vst3_mends "channel mappings taken by reference")
    endif()

    set(_vst3_restart_test "        if (MessageManager::getInstance()->isThisTheMessageThread())\n            handleAsyncUpdate();\n        else\n            triggerAsyncUpdate();")
    set(_vst3_restart_host "        if (MessageManager::getInstance()->isThisTheMessageThread() || Thread::getCurrentThreadId() == hostThread)\n        {\n            cancelPendingUpdate();\n            handleAsyncUpdate();\n        }\n        else\n        {\n            triggerAsyncUpdate();\n        }")
    set(_vst3_restart_send "        listener.restartComponentOnMessageThread (flags.exchange (0));")
    set(_vst3_restart_send_some "        if (const auto toSend = flags.exchange (0); toSend != 0)\n            listener.restartComponentOnMessageThread (toSend);")
    set(_vst3_restart_member "    Listener& listener;\n    std::atomic<int32> flags { 0 };")
    set(_vst3_restart_members "    Listener& listener;\n    std::atomic<int32> flags { 0 };\n    const Thread::ThreadID hostThread = Thread::getCurrentThreadId();")
    string(FIND "${_vst3_common}" "${_vst3_restart_test}" _vst3_test_at)
    string(FIND "${_vst3_common}" "${_vst3_restart_send}" _vst3_send_at)
    string(FIND "${_vst3_common}" "${_vst3_restart_member}" _vst3_member_at)

    if(_vst3_test_at GREATER -1 AND _vst3_send_at GREATER -1 AND _vst3_member_at GREATER -1)
        string(REPLACE "${_vst3_restart_test}" "${_vst3_restart_host}" _vst3_common "${_vst3_common}")
        string(REPLACE "${_vst3_restart_send}" "${_vst3_restart_send_some}" _vst3_common "${_vst3_common}")
        string(REPLACE "${_vst3_restart_member}" "${_vst3_restart_members}" _vst3_common "${_vst3_common}")
        list(APPEND _vst3_mends "restart requests answered on the host's thread")
    endif()

    if(_vst3_mends)
        file(WRITE "${_vst3_patched_header}.tmp" "${_vst3_common}")
        configure_file("${_vst3_patched_header}.tmp" "${_vst3_patched_header}" COPYONLY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vst3_common_source}")
        # The wrapper includes the header by its module path, so this folder wins.
        target_include_directories(Kettlerun_VST3 BEFORE PRIVATE "${_vst3_patched_root}")
        list(JOIN _vst3_mends ", " _vst3_mends_text)
        message(STATUS "VST3 wrapper: patched juce_VST3Common.h (${_vst3_mends_text})")
    else()
        message(STATUS "VST3 wrapper: juce_VST3Common.h left as it is (no known lines found)")
    endif()
endif()
