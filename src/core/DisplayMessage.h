// The system's transient message pop-up.
#pragma once

#include <juce_core/juce_core.h>

// Shows text in a pop-up that removes itself after about two seconds.
// Any thread, and it never waits: on the message thread the pop-up is made at
// once; other threads hand the text to the message thread and return, so the
// audio thread or a thread that the message thread is joining cannot deadlock.
// Inside a host, before any editor was made, the text goes to the log and waits
// for the first editor on screen (a pop-up would open the display).
void showDisplayMessage (const juce::String& text);
