# JUCE 7.0.5's MessageManager::Lock hands itself to the message thread through
# a blocking message whose callback, holding the message's owner lock, marks
# the lock gained and then signals the waiting thread's event. The waiting
# thread polls the mark as well, so it can take the lock, do its work and drop
# it while the callback is still signalling: a MessageManagerLock on a worker's
# stack is then gone (the worker's next lock reuses its place) before the
# message thread is done with it. Threads that fill a shown tree under the
# lock, row by row, meet this.
#
# The mended copy's exit() waits for the callback by taking the owner lock and
# detaches the message from the lock before releasing the message thread, as
# the path that gives up a wait already does. This is JUCE 7.0.5's code: a JUCE
# without these lines stops the configure step, to be looked at again.
set(_message_lock_exit "        if (blockingMessage != nullptr)\n        {\n            blockingMessage->releaseEvent.signal();\n            blockingMessage = nullptr;\n        }")
set(_message_lock_exit_detached "        if (blockingMessage != nullptr)\n        {\n            {\n                // The message thread may still be signalling this lock.\n                ScopedLock lock (blockingMessage->ownerCriticalSection);\n                blockingMessage->owner.set (nullptr);\n            }\n\n            blockingMessage->releaseEvent.signal();\n            blockingMessage = nullptr;\n        }")

kettlerun_patch_juce_module(juce_events messages/juce_MessageManager.cpp
    "a dropped message manager lock waits out the message thread's hand-over"
    ROOT juce_patched_events
    REQUIRED
    EDITS _message_lock_exit _message_lock_exit_detached)
