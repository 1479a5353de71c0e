// Helpers for tests of the web client against the loopback stand-in.
#pragma once

#include "web/ServiceAddress.h"
#include "web/support/StandInServer.h"

#include <juce_events/juce_events.h>

#pragma GCC visibility push(hidden)

namespace testing_support
{
// Counts change messages and notes when, and whether they came on the message thread.
class ChangeRecorder  : public juce::ChangeListener
{
public:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    int count() const;
    double lastMs() const;  // Time::getMillisecondCounterHiRes() of the latest, 0 when none
    bool allOnMessageThread() const;

private:
    mutable std::mutex lock;
    std::vector<double> times;
    bool offMessageThread = false;
};

// Registers recorder with broadcaster on the message thread for the scope's lifetime.
class ScopedChangeListening
{
public:
    ScopedChangeListening (juce::ChangeBroadcaster& broadcaster, juce::ChangeListener& listener);
    ~ScopedChangeListening();

private:
    juce::ChangeBroadcaster& broadcaster;
    juce::ChangeListener& listener;
};

// Points the process's web service at a stand-in while alive.
class ScopedServiceRoot
{
public:
    explicit ScopedServiceRoot (const juce::String& root) : previous (getServiceRoot()) { setServiceRoot (root); }
    ~ScopedServiceRoot() { setServiceRoot (previous); }

private:
    juce::String previous;
};

// The names of this process's threads, as the system shows them.
juce::StringArray threadNames();

// A port on 127.0.0.1 that nothing listens on.
int closedPort();
} // namespace testing_support

#pragma GCC visibility pop
