#include "core/HostedProcessor.h"
#include "support/AllocationCounter.h"
#include "support/BusyMessageThread.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
using namespace testing_support;
using Kind = HostRecorder::Kind;
using Range = juce::NormalisableRange<float>;

// Restores the process-wide gesture mode after a test that changes it.
struct ScopedGestureMode
{
    explicit ScopedGestureMode (bool direct) : previous (sendGesturesDirectly.exchange (direct)) {}
    ~ScopedGestureMode() { sendGesturesDirectly.store (previous); }
    bool previous;
};

struct Hosted
{
    HostedProcessor processor;
    HostRecorder recorder;
    MidiParam* source = nullptr;
    MidiParam* proxy = nullptr;

    Hosted()
    {
        source = processor.host (new MidiParam ("Low", Range (0.0f, 10.0f)));
        proxy = processor.host (new MidiParam ("Thru Lo", source));
        processor.addListener (&recorder);
    }

    ~Hosted() { processor.removeListener (&recorder); }
};

TEST (MidiParamHost, ChangesOfEitherProxyReachTheHostForBothOnTheMessageThread)
{
    Hosted h;
    ASSERT_TRUE (h.source->isHosted());
    ASSERT_TRUE (h.proxy->isHosted());

    h.proxy->setNormalisedValue (0.3f, true, 0.0); // from a non-message thread, as audio would
    EXPECT_FLOAT_EQ (h.source->getPlainValue(), 3.0f);
    EXPECT_EQ (h.recorder.events().size(), 0u); // nothing on the calling thread

    ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::value, 0) > 0 && h.recorder.count (Kind::value, 1) > 0; }));

    h.source->setNormalisedValue (0.8f, true, 0.0);
    ASSERT_TRUE (waitFor ([&]
                          {
                              for (const auto& e : h.recorder.events())
                                  if (e.index == 1 && e.value == 0.8f)
                                      return true;
                              return false;
                          }));

    for (const auto& e : h.recorder.events())
        EXPECT_TRUE (e.onMessageThread);
}

TEST (MidiParamHost, NotificationsCoalesceAndCarryTheValueCurrentWhenSent)
{
    Hosted h;

    // Hold the message thread so that all changes queue up behind it.
    BusyMessageThread busy;

    for (int i = 1; i <= 50; ++i)
        h.source->setNormalisedValue ((float) i / 50.0f, true, 0.0);

    busy.release();
    drainMessageQueue();
    ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::value, 0) > 0; }));
    juce::Thread::sleep (50);

    EXPECT_LE (h.recorder.count (Kind::value, 0), 2);
    EXPECT_EQ (h.recorder.events().back().value, 1.0f);
}

TEST (MidiParamHost, AParameterDeletedWhileItsNotificationIsPendingIsNeverTouched)
{
    HostRecorder recorder;

    runOnMessageThread ([&]
                        {
                            auto processor = std::make_unique<HostedProcessor>();
                            auto* p = processor->host (new MidiParam ("Gone", Range (0.0f, 1.0f)));
                            processor->addListener (&recorder);
                            p->setNormalisedValue (0.7f, true, 0.0);
                            processor->removeListener (&recorder);
                            processor.reset(); // deletes the parameter with its notification pending
                        });

    juce::Thread::sleep (50); // several notifier ticks
    drainMessageQueue();
    EXPECT_TRUE (recorder.events().empty());
}

TEST (MidiParamHost, ChangeMessagesFromOtherThreadsArriveOnTheMessageThread)
{
    auto param = std::make_unique<MidiParam> ("Watched", Range (0.0f, 1.0f));

    struct Watcher : juce::ChangeListener
    {
        std::atomic<int> calls { 0 };
        std::atomic<bool> offThread { false };

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                offThread = true;
            ++calls;
        }
    } watcher;

    runOnMessageThread ([&] { param->addChangeListener (&watcher); });
    param->setNormalisedValue (0.5f, true, 0.0);

    EXPECT_TRUE (waitFor ([&] { return watcher.calls.load() > 0; }));
    EXPECT_FALSE (watcher.offThread.load());
    runOnMessageThread ([&] { param->removeChangeListener (&watcher); });
}

TEST (MidiParamHost, DirectGesturesReachTheHostOnTheCallingThread)
{
    ScopedGestureMode direct (true);
    Hosted h;

    h.source->beginGesture();
    EXPECT_TRUE (h.proxy->isGesturing()); // the flag is shared
    h.proxy->beginGesture();              // already open: no second begin
    h.source->setNormalisedValue (0.5f, true, 0.0);
    h.proxy->endGesture();

    EXPECT_EQ (h.recorder.count (Kind::gestureBegin), 1);
    EXPECT_EQ (h.recorder.count (Kind::gestureEnd), 1);
    EXPECT_FALSE (h.source->isGesturing());

    for (const auto& e : h.recorder.events())
        if (e.kind != Kind::value)
            EXPECT_FALSE (e.onMessageThread);
}

// A gesture clock the test moves by hand. It counts its readings, so the
// test knows how often the rest timer has looked at it.
std::atomic<std::uint32_t> gestureClockMs { 1000000 };
std::atomic<int> gestureClockReadings { 0 };

std::uint32_t gestureClock()
{
    ++gestureClockReadings;
    return gestureClockMs.load();
}

TEST (MidiParamHost, QueuedGesturesEndAfterTheValueHasRestedFor100ms)
{
    ScopedGestureMode queued (false);
    auto processor = std::make_unique<HostedProcessor>();
    HostRecorder recorder;
    auto* p = processor->host (new MidiParam ("Swept", Range (0.0f, 1.0f)));
    p->millisecondCounter = &gestureClock;
    processor->addListener (&recorder);

    const auto start = gestureClockMs.load();
    p->beginGesture(); // delivered on the message thread, checked below
    // The flag reaches the message thread on the notifier's tick: a begin and
    // an end within one tick would meet there as no gesture at all.
    ASSERT_TRUE (waitFor ([&] { return recorder.count (Kind::gestureBegin) > 0; }, 10000));

    for (const auto at : { 0u, 50u, 100u })
    {
        gestureClockMs = start + at;
        p->setNormalisedValue ((float) at / 200.0f, true, 0.0);
    }

    const auto lastChange = p->getLastChangeTime();
    EXPECT_EQ (lastChange, start + 100);
    gestureClockMs = start + 120;
    p->endGesture();

    // 99 ms of rest: the rest timer looks again and again, and the gesture stays open.
    gestureClockMs = lastChange + 99;
    const int readings = gestureClockReadings.load();
    ASSERT_TRUE (waitFor ([&] { return gestureClockReadings.load() >= readings + 5; }, 10000));
    EXPECT_EQ (recorder.count (Kind::gestureEnd), 0);

    gestureClockMs = lastChange + 100;
    ASSERT_TRUE (waitFor ([&] { return recorder.count (Kind::gestureEnd) > 0; }, 10000));

    std::vector<HostRecorder::Event> gestures;

    for (const auto& e : recorder.events())
        if (e.kind != Kind::value)
            gestures.push_back (e);

    ASSERT_EQ (gestures.size(), 2u);
    EXPECT_EQ (gestures[0].kind, Kind::gestureBegin);
    EXPECT_EQ (gestures[1].kind, Kind::gestureEnd);
    EXPECT_TRUE (gestures[0].onMessageThread);
    EXPECT_TRUE (gestures[1].onMessageThread);

    runOnMessageThread ([&]
                        {
                            processor->removeListener (&recorder);
                            processor.reset();
                        });
}

TEST (MidiParamHost, SettingTheHostsOwnValueSendsNothing)
{
    Hosted h;
    h.source->setNormalisedValue (0.4f, false, 0.0);
    ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::value) >= 2; }));
    juce::Thread::sleep (30);
    const auto before = h.recorder.events().size();

    h.source->setValue (h.source->getValue());
    h.proxy->setValue (h.proxy->getValue());

    juce::Thread::sleep (30);
    drainMessageQueue();
    EXPECT_EQ (h.recorder.events().size(), before);
}

// A host hands a notice that reaches it from the plug-in's own message thread
// back to the plug-in later; a value the host wrote itself, told back to it,
// would come back after the host's next write or restore and undo it. The
// parameter that shares the value object is another parameter to the host and
// still hears of it; a change the plug-in makes afterwards is told again.
// (Inner processors' parameters face no host: their listeners hear of such a
// write through the notice.)
TEST (MidiParamHost, AValueTheHostWroteIsNeverToldBackToIt)
{
    for (bool plugInChangePending : { false, true })
    {
        SCOPED_TRACE (plugInChangePending ? "over a pending change of the plug-in" : "alone");
        Hosted h;
        std::atomic<bool> hostReleased { false }; // a root's, as a prepared host sees it
        h.source->setHostReleasedFlag (&hostReleased);
        std::unique_ptr<BusyMessageThread> busy;

        if (plugInChangePending)
        {
            // The plug-in's own change waits behind a busy message thread.
            busy = std::make_unique<BusyMessageThread>();
            h.source->setNormalisedValue (0.3f, true, 0.0);
        }

        // The host's write, from a thread of its own.
        std::thread hostThread ([&] { h.source->setValue (0.9f); });
        hostThread.join();
        busy.reset();

        ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::value, 1) > 0; }));
        juce::Thread::sleep (50); // several notifier ticks
        drainMessageQueue();

        EXPECT_EQ (h.recorder.count (Kind::value, 0), 0) << "the host's own value came back to it";
        EXPECT_EQ (h.recorder.events().back().value, 0.9f);

        h.source->setNormalisedValue (0.2f, true, 0.0);
        ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::value, 0) > 0; }));
        EXPECT_FLOAT_EQ (h.recorder.events().back().value, 0.2f);
    }
}

// A host may hand a notice back long after it arrived: one that keeps it for
// its next timer tick, or queues it for the processor. A restore in between
// wins over what the parameter told the host before it: that value, coming
// back as the first change after the restore, leaves the restored value, and
// the host is told that one again. A write that changes nothing (a queue
// sending its copy of the restored value) leaves the watch on; any other
// write of the host's own ends it, so does a change of the plug-in's own
// (its editor, a controller, the value's other parameter), and without a
// restore nothing is watched.
TEST (MidiParamHost, AValueToldBeforeARestoreAndHandedBackAfterItLeavesTheRestoredValue)
{
    struct Case
    {
        const char* name;
        bool restore;
        float hostWriteBefore; // -1: none
        bool restoredStays;
        float ownChangeBefore = -1.0f; // through the source (-1: none)
        float proxyChangeBefore = -1.0f;
    };

    const Case cases[] = {
        { "handed back at once", true, -1.0f, true },
        { "after the host's queue sent the restored value", true, 0.7f, true },
        { "after a change of the host's own", true, 0.5f, false },
        { "without a restore", false, -1.0f, false },
        { "after a change of the plug-in's own", true, -1.0f, false, 0.6f },
        { "after a change through the value's other parameter", true, -1.0f, false, -1.0f, 0.6f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Hosted h;
        std::atomic<bool> hostReleased { false };
        h.source->setHostReleasedFlag (&hostReleased);

        const auto lastTold = [&]
        {
            const auto events = h.recorder.events();

            for (auto e = events.rbegin(); e != events.rend(); ++e)
                if (e->kind == Kind::value && e->index == 0)
                    return e->value;

            return -1.0f;
        };

        const auto hostWrites = [&] (float value)
        {
            std::thread hostThread ([&] { h.source->setValue (value); });
            hostThread.join();
        };

        // The plug-in's own change, told to the host.
        h.source->setNormalisedValue (0.3f, true, 0.0);
        ASSERT_TRUE (waitFor ([&] { return std::abs (lastTold() - 0.3f) < 1.0e-6f; }));
        const auto told = lastTold();

        // A restore takes its value up on the message thread, as a load, and tells it.
        runOnMessageThread ([&]
                            {
                                if (c.restore)
                                    h.source->restoreSupersedesToldValue();

                                juce::ValueTree project ("project");
                                h.source->saveState (project);
                                project.getChildWithName (h.source->getIdentifier()).setProperty ("value", 7.0, nullptr); // plain
                                h.source->loadState (project);
                                h.source->tellHostLoadedValueNow();
                            });
        ASSERT_TRUE (waitFor ([&] { return std::abs (lastTold() - 0.7f) < 1.0e-6f; }));
        const auto restored = h.source->getValue();
        EXPECT_EQ (h.source->isWatchingForOlderNotice(), c.restore);

        if (c.hostWriteBefore >= 0.0f)
            hostWrites (c.hostWriteBefore);

        if (c.ownChangeBefore >= 0.0f)
            h.source->setNormalisedValue (c.ownChangeBefore, true, 0.0);

        if (c.proxyChangeBefore >= 0.0f)
            h.proxy->setNormalisedValue (c.proxyChangeBefore, true, 0.0);

        const auto valueBefore = h.source->getValue();
        const auto heardBefore = h.recorder.count (Kind::value, 0);
        hostWrites (told);

        if (! c.restoredStays)
        {
            EXPECT_NEAR (h.source->getValue(), told, 1.0e-6f);
            continue;
        }

        EXPECT_EQ (h.source->getValue(), restored);
        EXPECT_EQ (valueBefore, restored);
        EXPECT_TRUE (h.source->takeTurnedDownWrite (told)) << "the framework's listeners hear of the write it turned down";
        EXPECT_FALSE (h.source->takeTurnedDownWrite (told)) << "once";

        // The host's copy holds the value it handed back: it is told the restored one.
        ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::value, 0) > heardBefore; }));
        EXPECT_EQ (lastTold(), restored);

        // Only the first write: the same value again is the host's own.
        hostWrites (told);
        EXPECT_NEAR (h.source->getValue(), told, 1.0e-6f);
    }
}

TEST (MidiParamHost, QueuedGesturesStayPairedWhenTheFlagFlipsQuickly)
{
    ScopedGestureMode queued (false);
    Hosted h;

    h.source->beginGesture();
    ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::gestureBegin, 0) > 0; }));

    // End and begin again while the message thread is busy: it sees the flag
    // set once more, but the host's gesture is still open and simply continues.
    auto busy = std::make_unique<BusyMessageThread>();
    h.source->endGesture();
    h.source->beginGesture();
    busy.reset();

    h.source->setNormalisedValue (0.5f, true, 0.0);
    juce::Thread::sleep (50);
    h.source->endGesture();

    ASSERT_TRUE (waitFor ([&] { return h.recorder.count (Kind::gestureEnd, 0) > 0; }));
    juce::Thread::sleep (150);

    for (const int index : { 0, 1 })
    {
        EXPECT_EQ (h.recorder.count (Kind::gestureBegin, index), 1);
        EXPECT_EQ (h.recorder.count (Kind::gestureEnd, index), 1);
    }

}

TEST (MidiParamHost, ChangesAllocateNothingInSteadyState)
{
    ScopedGestureMode queued (false); // gestures reach the host from the message thread
    Hosted h;
    auto* watched = h.source;

    struct Quiet : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    } quiet;

    runOnMessageThread ([&] { watched->addChangeListener (&quiet); });

    // The first change adds the "value" property to the parameter's state tree.
    h.source->setNormalisedValue (0.1f, true, 0.0);
    h.proxy->setNormalisedValue (0.2f, true, 0.0);

    size_t allocations = 0;

    for (int round = 0; round < 20; ++round)
    {
        {
            ScopedAllocationCounter counter;

            for (int i = 0; i < 64; ++i)
            {
                // A learnt controller opens and closes gestures on the audio thread.
                if (i % 16 == 0)
                    h.source->beginGesture();

                h.source->setNormalisedValue ((float) ((i + round) % 10) / 10.0f, true, (double) i);
                h.proxy->setValue ((float) (i % 7) / 7.0f);

                if (i % 16 == 15)
                    h.source->endGesture();
            }

            allocations += counter.allocations();
        }

        juce::Thread::sleep (2); // let the message thread deliver meanwhile
    }

    EXPECT_EQ (allocations, 0u);
    runOnMessageThread ([&] { watched->removeChangeListener (&quiet); });
}
} // namespace
