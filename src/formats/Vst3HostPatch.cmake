# JUCE 7.0.5's VST3 hosting on Linux lends a plug-in's editor the host's run
# loop (RunLoop in juce_VST3PluginFormat.cpp). Its descriptor callback looks
# the descriptor up with operator[]; the event loop may still run a callback in
# the round that unregistered it (an editor closing while its plug-in's queue
# is ready), and the lookup then adds the descriptor back with no handler. The
# run loop's destructor unregisters it a second time, by then perhaps another
# registration of the same number, which stops getting events. Effects hosted
# by the plug-in and the tests' host both use this code.
#
# The shared code compiles the module from a tree of links to the system JUCE
# in which that one file is a mended copy: the callback finds the descriptor
# without adding it and calls a copy of its handler list, which a handler may
# change. Any other JUCE, where the lines are not found, is used as it is.
set(_vst3_host_module "${JUCE_MODULES_DIR}/juce_audio_processors")
set(_vst3_host_source "${_vst3_host_module}/format_types/juce_VST3PluginFormat.cpp")
set(_vst3_host_root "${CMAKE_CURRENT_BINARY_DIR}/juce_patched_host")
set(_vst3_host_copy "${_vst3_host_root}/juce_audio_processors")
set(_vst3_host_lookup "                for (auto* h : eventHandlerMap[descriptor])\n                    h->onFDIsSet (descriptor);")
set(_vst3_host_found "                const auto found = eventHandlerMap.find (descriptor);\n\n                if (found == eventHandlerMap.end())\n                    return true;\n\n                for (auto* h : std::vector<Linux::IEventHandler*> (found->second))\n                    h->onFDIsSet (descriptor);")

get_target_property(_vst3_host_sources juce_audio_processors INTERFACE_SOURCES)
set(_vst3_host_unity "${_vst3_host_module}/juce_audio_processors.cpp")

if(EXISTS "${_vst3_host_source}" AND _vst3_host_sources AND "${_vst3_host_unity}" IN_LIST _vst3_host_sources)
    file(READ "${_vst3_host_source}" _vst3_host_text)
    string(FIND "${_vst3_host_text}" "${_vst3_host_lookup}" _vst3_host_at)

    if(_vst3_host_at GREATER -1)
        string(REPLACE "${_vst3_host_lookup}" "${_vst3_host_found}" _vst3_host_text "${_vst3_host_text}")

        # Links to everything but the mended file, so the module's relative
        # includes stay inside the tree.
        file(MAKE_DIRECTORY "${_vst3_host_copy}/format_types")
        file(GLOB _vst3_host_top RELATIVE "${_vst3_host_module}" "${_vst3_host_module}/*")
        file(GLOB _vst3_host_formats RELATIVE "${_vst3_host_module}" "${_vst3_host_module}/format_types/*")
        list(REMOVE_ITEM _vst3_host_top "format_types")
        list(REMOVE_ITEM _vst3_host_formats "format_types/juce_VST3PluginFormat.cpp")

        foreach(_vst3_host_entry IN LISTS _vst3_host_top _vst3_host_formats)
            if(NOT EXISTS "${_vst3_host_copy}/${_vst3_host_entry}")
                file(CREATE_LINK "${_vst3_host_module}/${_vst3_host_entry}" "${_vst3_host_copy}/${_vst3_host_entry}" SYMBOLIC)
            endif()
        endforeach()

        file(WRITE "${_vst3_host_copy}/format_types/juce_VST3PluginFormat.cpp.tmp" "${_vst3_host_text}")
        configure_file("${_vst3_host_copy}/format_types/juce_VST3PluginFormat.cpp.tmp"
                       "${_vst3_host_copy}/format_types/juce_VST3PluginFormat.cpp" COPYONLY)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_vst3_host_source}")

        list(FIND _vst3_host_sources "${_vst3_host_unity}" _vst3_host_index)
        list(REMOVE_AT _vst3_host_sources ${_vst3_host_index})
        list(INSERT _vst3_host_sources ${_vst3_host_index} "${_vst3_host_copy}/juce_audio_processors.cpp")
        set_target_properties(juce_audio_processors PROPERTIES INTERFACE_SOURCES "${_vst3_host_sources}")
        message(STATUS "VST3 hosting: run loop callbacks find their descriptor (patched juce_VST3PluginFormat.cpp)")
    else()
        message(STATUS "VST3 hosting: juce_VST3PluginFormat.cpp left as it is (run loop lookup not found)")
    endif()
endif()
