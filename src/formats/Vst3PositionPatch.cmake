# JUCE 7.0.5's VST3 wrapper hands a block before the song's start the sample
# time 0: a host that rolls a render's pre-roll (a DAW's export, one latency or
# more before the start) gives each such block its own negative sample clock,
# and the wrapper put them all at 0. The positions in quarter notes were then
# all the plug-in had there, and a host counting in ticks rounds those by up to
# half a tick (6 samples at 1920 to the quarter note, 120 BPM, 44.1 kHz), so a
# beat heard in the pre-roll moved with the rounding of the pre-roll's first
# block. The mended wrapper passes the host's sample clock on as it is, negative
# too; the followed transport (core/FollowedPlayHead.h) takes it up from the
# first block. This is JUCE 7.0.5's code: a JUCE without this line stops the
# configure step, to be looked at again.
set(_clamped_sample_time "        info.setTimeInSamples (jmax ((juce::int64) 0, processContext.projectTimeSamples));")
set(_host_sample_time "        info.setTimeInSamples (processContext.projectTimeSamples);")

kettlerun_patch_juce_module(juce_audio_plugin_client VST3/juce_VST3_Wrapper.cpp
    "the host's sample clock passed on before the song's start too"
    ROOT juce_patched_plugin_client
    TARGET juce_audio_plugin_client_VST3
    UNIT juce_audio_plugin_client_VST3.cpp
    REQUIRED
    EDITS _clamped_sample_time _host_sample_time)
