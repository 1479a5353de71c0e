# JUCE 7.0.5's VST3 wrapper on Linux starts a message thread of its own when
# the host makes an instance, and that thread's first step makes the window
# system, which connects to the X server: to DISPLAY, or to ":0.0" when
# DISPLAY is unset. A host rendering without any display (a DAW's command-line
# export) so held a connection to whatever server answered at ":0", which the
# plug-in never used; when that server went away, Xlib ended the host's process.
#
# The mended thread leaves the window system alone: it is made when something
# first needs it, an editor, on the thread that makes the editor, under the
# message manager lock. This is JUCE 7.0.5's code: a JUCE without this line
# stops the configure step, to be looked at again.
set(_message_thread_display "        XWindowSystem::getInstance();")
set(_message_thread_no_display "        // The window system connects to the display once an editor needs it.")

kettlerun_patch_juce_module(juce_audio_plugin_client utility/juce_LinuxMessageThread.h
    "the plug-in's message thread connects to no display until an editor needs one"
    ROOT juce_patched_plugin_client
    TARGET juce_audio_plugin_client_VST3
    UNIT juce_audio_plugin_client_VST3.cpp
    # The wrapper includes the thread's header as "../utility/...".
    FOLDERS VST3
    REQUIRED
    EDITS _message_thread_display _message_thread_no_display)
