# JUCE 7.0.5's Thread::launch starts a thread that deletes itself when its
# function returns, and startThread holds the thread's start lock until the new
# thread has been released to run. A short function (a client handed to a
# thread of its own only to be deleted there) can end and delete the thread,
# its lock with it, before the starting thread lets go of the lock: the unlock
# then writes to freed memory.
#
# The mended thread takes and drops its start lock before it deletes itself,
# so it goes only once the starting thread is done with it. This is JUCE
# 7.0.5's code: a JUCE without these lines stops the configure step, to be
# looked at again.
set(_thread_self_delete "    auto shouldDeleteThis = deleteOnThreadEnd;\n    closeThreadHandle();\n\n    if (shouldDeleteThis)\n        delete this;")
set(_thread_self_delete_after_start "    auto shouldDeleteThis = deleteOnThreadEnd;\n\n    // The thread that started this one may still be in startThread, holding its lock.\n    if (shouldDeleteThis)\n    {\n        const ScopedLock startEnded (startStopLock);\n    }\n\n    closeThreadHandle();\n\n    if (shouldDeleteThis)\n        delete this;")

kettlerun_patch_juce_module(juce_core threads/juce_Thread.cpp
    "a thread that deletes itself waits until its start has let go of the thread"
    ROOT juce_patched_core
    REQUIRED
    EDITS _thread_self_delete _thread_self_delete_after_start)
