-- Rolls the session in real time from its start for the loop's length (16 s)
-- on the "None (Dummy)" backend, then stops: what a user hears pressing play.
local dir = os.getenv ("KETTLERUN_DAW_SESSION") or "/tmp/kettlerun-daw/session"
local seconds = tonumber (os.getenv ("KETTLERUN_DAW_ROLL_SECONDS") or "16")

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "no Dummy backend")
backend:set_sample_rate (44100)
backend:set_buffer_size (1024)

local session = load_session (dir, "kettlerun")
assert (session, "could not load " .. dir)

Session:request_locate (0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
print ("rolled to sample", Session:transport_sample ())
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep (500000)
close_session ()
