-- Makes the session the DAW checks use (run by run.sh with ardour7-lua):
-- 44.1 kHz, 1024-sample cycles on the "None (Dummy)" backend, one stereo
-- track "Drums" with the plug-in as its first processor. run.sh then puts
-- the drum loop on the track and the taught state into the plug-in.
-- KETTLERUN_DAW_PLUGIN names another VST3 to put there instead
-- (position-repro.sh's plain logger).
local dir = os.getenv ("KETTLERUN_DAW_SESSION") or "/tmp/kettlerun-daw/session"
local name = "kettlerun"

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_sample_rate (44100)
backend:set_buffer_size (1024)

local session = create_session (dir, name, 44100)
assert (session, "could not create " .. dir)

local tracks = Session:new_audio_track (2, 2, nil, 1, "Drums", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()

local plugin_name = os.getenv ("KETTLERUN_DAW_PLUGIN") or "TH Kettlerun"
local plugin = ARDOUR.LuaAPI.new_plugin (Session, plugin_name, ARDOUR.PluginType.VST3, "")
assert (not plugin:isnil (), plugin_name .. " not found: run the VST3 scanner first")
track:add_processor_by_index (plugin, 0, nil, true)

print ("cycle", Session:get_block_size (), "rate", Session:nominal_sample_rate ())
Session:save_state ("", false, false, false, false, false)
close_session ()
