# gdb script run by scripts/exit-order.sh. Forces, in one test process, the
# interleaving of its exit with late thread starts that a loaded machine makes
# now and then:
#  - every JUCE thread is held at its first look for JUCE's thread record until
#    the main thread has registered the end of the thread that ends web clients,
#    so the record's own end is registered after it;
#  - the "API client end" thread is held until that end waits for it, so it
#    looks for the record only after the exit handlers that ran before.
# Prints "exited normally" or the signal the process died of, then quits gdb.
import gdb

held_other = []
state = {"ce": None, "ends_registered": False}

def resume(num):
    gdb.execute("thread %d" % num, to_string=True)
    gdb.execute("continue &", to_string=True)

def handle(bp_name, num):
    gdb.execute("thread %d" % num, to_string=True)
    if bp_name == "entry":
        # Called from Thread::threadEntryPoint, whose `this` (a juce::Thread, its
        # name the String after the vtable) is still in rbp at the call.
        name = gdb.parse_and_eval("*(char**)($rbp+8)").string()
        if name == "API client end":
            state["ce"] = num
            print("holding %d (%s) at its start" % (num, name))
        elif not state["ends_registered"]:
            held_other.append(num)
            print("holding %d (%s) at its start" % (num, name))
        else:
            resume(num)
    elif bp_name == "ends":
        state["ends_registered"] = True
        print("~ClientEnds registered; letting %s go" % held_other)
        for n in held_other:
            resume(n)
        del held_other[:]
        resume(num)
    elif bp_name == "dtor":
        print("~ClientEnds runs; letting %s go" % state["ce"])
        if state["ce"] is not None:
            resume(state["ce"])
        resume(num)

class Stop(gdb.Breakpoint):
    def __init__(self, spec, name):
        super().__init__(spec)
        self.name = name
    def stop(self):
        if self.name == "entry" and gdb.selected_thread().num == 1:
            return False
        if self.name == "ends" and int(gdb.parse_and_eval("$rdi")) != int(gdb.parse_and_eval("(long)&'(anonymous namespace)::ClientEnds::~ClientEnds'")):
            return False
        num = gdb.selected_thread().num
        gdb.post_event(lambda: handle(self.name, num))
        return True

def end_with(text):
    if not state.get("ended"):
        state["ended"] = True
        print("RESULT: " + text)
    gdb.post_event(lambda: gdb.execute("quit"))

def on_stop(event):
    if isinstance(event, gdb.SignalEvent):
        end_with("died of %s in %s" % (event.stop_signal, gdb.newest_frame().name()))

def on_exit(event):
    code = getattr(event, "exit_code", None)
    end_with("exited normally" if code == 0 else "exited with %s" % code)

gdb.events.stop.connect(on_stop)
gdb.events.exited.connect(on_exit)
gdb.execute("set pagination off")
gdb.execute("set non-stop on")
gdb.execute("set confirm off")
gdb.execute("set print thread-events off")
gdb.execute("set breakpoint pending on")
gdb.execute("starti", to_string=True)
Stop("*(char*)&'_ZN4juceL22getCurrentThreadHolderEv'", "entry")
Stop("__cxa_atexit", "ends")
Stop("'(anonymous namespace)::ClientEnds::~ClientEnds'", "dtor")
gdb.execute("continue -a &")
