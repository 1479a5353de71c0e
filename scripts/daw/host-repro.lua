-- Ardour alone, no plug-in of ours: a stereo track whose only processor is
-- the Lua script two-notes.lua (a note-on at sample 1 and its note-off at 600
-- of every cycle, in order). run-host-repro.sh exports the session and rolls
-- it, and counts the backend's "too late" lines.
local dir = os.getenv ("KETTLERUN_DAW_SESSION") or "/tmp/kettlerun-daw/repro"

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
backend:set_sample_rate (44100)
backend:set_buffer_size (1024)

assert (create_session (dir, "kettlerun", 44100), "could not create " .. dir)
local track = Session:new_audio_track (2, 2, nil, 1, "Notes", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_luaproc (Session, "Two Notes Per Cycle")
assert (not proc:isnil (), "two-notes.lua not in Ardour's script folder")
track:add_processor_by_index (proc, 0, nil, true)
Session:save_state ("", false, false, false, false, false)
close_session ()
