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

// Points the process's web site (update check, installers, product pages) at a stand-in while alive.
class ScopedSiteRoot
{
public:
    explicit ScopedSiteRoot (const juce::String& root) : previous (getSiteRoot()) { setSiteRoot (root); }
    ~ScopedSiteRoot() { setSiteRoot (previous); }

private:
    juce::String previous;
};

// A stand-in reply for one path that is held back until release() (or the
// stand-in's longest wait): a client that gives up, or returns, while it is held
// did so without an answer, whatever the machine's load. Tests order on this
// instead of on time.
class HeldReply
{
public:
    // The answer goes out on release(), or once answerAfterMs have passed since the
    // request came.
    HeldReply (StandInServer& server, const juce::String& path, int answerAfterMs = StandInServer::maxWaitMs);
    ~HeldReply() { release(); }

    void release() { state->released.signal(); }
    // Whether the stand-in has sent its answer.
    bool answered() const { return state->answered.load(); }

private:
    struct State
    {
        juce::WaitableEvent released { true };
        std::atomic<bool> answered { false };
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

// The names of this process's threads, as the system shows them.
juce::StringArray threadNames();

// A port on 127.0.0.1 that nothing listens on, the same for the whole process: it
// stays bound to the process without listening, so a connection to it is refused and
// no stand-in, here or in another test process, can be given it.
int closedPort();
} // namespace testing_support

#pragma GCC visibility pop
