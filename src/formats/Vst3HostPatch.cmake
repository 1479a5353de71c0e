# JUCE 7.0.5's VST3 hosting on Linux lends a plug-in's editor the host's run
# loop (RunLoop in juce_VST3PluginFormat.cpp). Its descriptor callback looks
# the descriptor up with operator[]; the event loop may still run a callback in
# the round that unregistered it (an editor closing while its plug-in's queue
# is ready), and the lookup then adds the descriptor back with no handler. The
# run loop's destructor unregisters it a second time, by then perhaps another
# registration of the same number, which stops getting events. Effects hosted
# by the plug-in and the tests' host both use this code.
#
# The mended copy's callback finds the descriptor without adding it and calls a
# copy of its handler list, which a handler may change. Any other JUCE, where
# the lines are not found, is used as it is.
set(_vst3_host_lookup "                for (auto* h : eventHandlerMap[descriptor])\n                    h->onFDIsSet (descriptor);")
set(_vst3_host_found "                const auto found = eventHandlerMap.find (descriptor);\n\n                if (found == eventHandlerMap.end())\n                    return true;\n\n                for (auto* h : std::vector<Linux::IEventHandler*> (found->second))\n                    h->onFDIsSet (descriptor);")

kettlerun_patch_juce_module(juce_audio_processors format_types/juce_VST3PluginFormat.cpp
    "VST3 hosting: run loop callbacks find their descriptor"
    ROOT juce_patched_host
    EDITS _vst3_host_lookup _vst3_host_found)
