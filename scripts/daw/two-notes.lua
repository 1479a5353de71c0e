ardour {
    ["type"]    = "dsp",
    name        = "Two Notes Per Cycle",
    category    = "Utility",
    license     = "MIT",
    author      = "TH Kettlerun checks",
    description = [[Passes audio through and sends, in every cycle of 1000 samples or more, a note-on at sample 1 and its note-off at sample 600: MIDI in time order within the call.]]
}

function dsp_ioconfig ()
    return { { midi_out = 1, audio_in = -1, audio_out = -1 }, }
end

function dsp_run (ins, outs, n_samples)
    for c = 1, #outs do
        if ins[c] ~= outs[c] then
            ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
        end
    end

    if n_samples >= 1000 then
        midiout[1] = { time = 1, data = { 0x90, 60, 100 } }
        midiout[2] = { time = 600, data = { 0x80, 60, 0 } }
    end
end
