// What the web client's requests are built from: the service address of a path and
// the logged-in user as the requests name him. Any thread.
#pragma once

#include <juce_core/juce_core.h>

// The service root followed by path.
juce::URL serviceRequest (const juce::String& path);

// The user tree's "email" as text; empty when it has none.
juce::String currentUserEmail();

// The user tree's "id"; -1 while nobody is logged in.
int currentUserId();
