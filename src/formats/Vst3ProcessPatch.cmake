# JUCE 7.0.5's VST3 wrapper copies each bus's channel mapping, a std::vector
# inside, on every process call (ClientBufferMapperData::setUpInputChannels in
# juce_VST3Common.h: `const auto mapping = map[busIndex];`): a heap allocation
# on the host's audio thread in every block. The plug-in's wrapper is built
# against a copy of that header which takes a reference instead; the copy is
# made here from the system JUCE, so a fresh machine needs nothing else. Any
# other JUCE, where the line is not found, is used unpatched.
set(_vst3_common_source "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/juce_VST3Common.h")
set(_vst3_patched_root "${CMAKE_CURRENT_BINARY_DIR}/juce_patched")
set(_vst3_patched_header "${_vst3_patched_root}/juce_audio_processors/format_types/juce_VST3Common.h")
set(_vst3_copied_line "            const auto mapping = map[busIndex];")
set(_vst3_referenced_line "            const auto& mapping = map[busIndex];")

if(EXISTS "${_vst3_common_source}")
    file(READ "${_vst3_common_source}" _vst3_common)
    string(FIND "${_vst3_common}" "${_vst3_copied_line}" _vst3_at)

    if(_vst3_at GREATER -1)
        string(REPLACE "${_vst3_copied_line}" "${_vst3_referenced_line}" _vst3_common "${_vst3_common}")
        file(WRITE "${_vst3_patched_header}.tmp" "${_vst3_common}")
        configure_file("${_vst3_patched_header}.tmp" "${_vst3_patched_header}" COPYONLY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vst3_common_source}")
        # The wrapper includes the header by its module path, so this folder wins.
        target_include_directories(Kettlerun_VST3 BEFORE PRIVATE "${_vst3_patched_root}")
        message(STATUS "VST3 wrapper: channel mappings taken by reference (patched juce_VST3Common.h)")
    else()
        message(STATUS "VST3 wrapper: juce_VST3Common.h left as it is (no per-block mapping copy found)")
    endif()
endif()
