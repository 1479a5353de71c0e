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

# JUCE 7.0.5's Linux message queue, once the loop finds it readable, hands out
# messages until the queue is empty, those posted meanwhile included. Threads
# that keep posting (a worker taking the message manager's lock row by row,
# downloads and decoders reporting back one after another) then keep the loop
# from the window's input and paints for as long as they post: the slicing of
# long work into messages serves nothing.
#
# The mended queue hands out, per turn of the loop, the messages that were
# queued when the turn began; the rest wait for the next turn, after the other
# sources (the window system's events) had theirs. The order of messages is
# unchanged. Where the socket holds no byte for messages left, the queue writes
# one, so the loop finds it readable again.
set(_message_queue_turn "                                                while (auto msg = popNextMessage (fd))")
set(_message_queue_turn_bounded "                                                // Those queued now: any posted meanwhile wait for the loop's next turn.\n                                                auto left = numQueued();\n\n                                                while (auto msg = (left-- > 0 ? popNextMessage (fd) : nullptr))")
set(_message_queue_turn_end "                                                    JUCE_CATCH_EXCEPTION\n                                                }\n                                            });")
set(_message_queue_turn_end_rearmed "                                                    JUCE_CATCH_EXCEPTION\n                                                }\n\n                                                rearmForQueued();\n                                            });")
set(_message_queue_post "    //==============================================================================\n    void postMessage (MessageManager::MessageBase* const msg) noexcept\n    {")
set(_message_queue_post_counted "    int numQueued() noexcept\n    {\n        const ScopedLock sl (lock);\n        return queue.size();\n    }\n\n    // Messages left for a later turn need a byte in the socket to be seen.\n    void rearmForQueued() noexcept\n    {\n        ScopedLock sl (lock);\n\n        if (queue.size() > 0 && bytesInSocket == 0)\n        {\n            bytesInSocket++;\n\n            ScopedUnlock ul (lock);\n            unsigned char x = 0xff;\n            [[maybe_unused]] auto numBytes = write (getWriteHandle(), &x, 1);\n        }\n    }\n\n    //==============================================================================\n    void postMessage (MessageManager::MessageBase* const msg) noexcept\n    {")

kettlerun_patch_juce_module(juce_events native/juce_linux_Messaging.cpp
    "the loop takes the window's input between messages that threads keep posting"
    ROOT juce_patched_events
    REQUIRED
    EDITS _message_queue_turn _message_queue_turn_bounded
          _message_queue_turn_end _message_queue_turn_end_rearmed
          _message_queue_post _message_queue_post_counted)
