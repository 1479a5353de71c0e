// Ranges written by one thread (a state load) while others read or write them
// (views, the host, a player switching its play mode). Build these with
// ThreadSanitizer too: besides the checks below it reports any unsynchronised
// access to the ranges.
#include "core/ParameterValueObject.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using Range = juce::NormalisableRange<float>;

// Two complete sets; a torn read mixes their fields.
const Range setA (0.0f, 10.0f, 0.0f, 1.0f);
const Range setB (100.0f, 6000.0f, 0.5f, 0.3f);

constexpr int writes = 20000;

bool isOneSet (const Range& r)
{
    for (const auto& s : { setA, setB })
        if (r.start == s.start && r.end == s.end && r.interval == s.interval && r.skew == s.skew)
            return true;

    return false;
}

bool sameBounds (const Range& a, const Range& b)
{
    return a.start == b.start && a.end == b.end;
}

// Runs reader on this thread until every writer has finished; returns how many reads it made.
int readWhileWriting (std::vector<std::function<void()>> writers, const std::function<void()>& reader)
{
    std::atomic<int> running { (int) writers.size() };
    std::vector<std::thread> threads;

    for (auto& w : writers)
        threads.emplace_back ([&running, w]
                              {
                                  w();
                                  --running;
                              });

    int reads = 0;

    while (running.load() > 0 || reads == 0)
    {
        reader();
        ++reads;
    }

    for (auto& t : threads)
        t.join();

    return reads;
}

TEST (ParameterValueObjectThreads, ARangeIsNeverSeenHalfWritten)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, setA, false);
    auto& plain = vo->plainSettings;

    int torn = 0, mismatched = 0;

    readWhileWriting ({ [&]
                        {
                            for (int i = 0; i < writes; ++i)
                                plain.setRanges ((i & 1) != 0 ? setB : setA);
                        } },
                      [&]
                      {
                          Range full, current;
                          plain.copyRanges (full, current);
                          torn += isOneSet (vo->copyRange()) && isOneSet (vo->copyCurrentRange()) ? 0 : 1;
                          torn += isOneSet (full) && isOneSet (current) ? 0 : 1;
                          // One write sets both: a copy of the two together never holds two sets.
                          mismatched += sameBounds (full, current) ? 0 : 1;
                      });

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (mismatched, 0);
    EXPECT_TRUE (isOneSet (vo->copyRange()));
}

TEST (ParameterValueObjectThreads, WritersOnTwoThreadsLeaveOneWholeSet)
{
    // A state load setting the current range and a play-mode switch setting both
    // ranges (bounds only: interval and skew stay) at the same time.
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, Range (0.0f, 10.0f), false);
    auto& plain = vo->plainSettings;

    const auto isKnown = [] (const Range& r)
    {
        return (r.start == 0.0f && r.end == 10.0f) || (r.start == 2.0f && r.end == 4.0f) || (r.start == 0.1f && r.end == 6000.0f);
    };

    int torn = 0;

    readWhileWriting ({ [&]
                        {
                            for (int i = 0; i < writes; ++i)
                                plain.setCurrentRange ((i & 1) != 0 ? 2.0f : 0.0f, (i & 1) != 0 ? 4.0f : 10.0f);
                        },
                        [&]
                        {
                            for (int i = 0; i < writes; ++i)
                                (i & 1) != 0 ? plain.setRange (0.1f, 6000.0f) : plain.setRange (0.0f, 10.0f);
                        } },
                      [&]
                      {
                          Range full, current;
                          plain.copyRanges (full, current);
                          torn += isKnown (full) && isKnown (current) ? 0 : 1;
                      });

    EXPECT_EQ (torn, 0);
    Range full, current;
    plain.copyRanges (full, current);
    EXPECT_TRUE (isKnown (full) && isKnown (current));
}

TEST (ParameterValueObjectThreads, ModeSwitchesAndSkewChangesKeepCopiesWhole)
{
    // The plain and tempo records hold different sets; switching the mode while a
    // reader copies the active range gives one record's set, never a mix, and a
    // skew written alone is seen with its own record's bounds.
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, setA, false);
    vo->setModeRange (ParameterValueObject::tempoMode, setB, false);

    int torn = 0;

    readWhileWriting ({ [&]
                        {
                            for (int i = 0; i < writes; ++i)
                                vo->setBeatQuantisation ((i & 1) != 0 ? 3 : 0);
                        },
                        [&]
                        {
                            for (int i = 0; i < writes; ++i)
                            {
                                vo->tempoSettings.setSkew (setB.skew);
                                vo->plainSettings.setSkew (setA.skew);
                                vo->plainSettings.setSymmetricSkew (false);
                            }
                        } },
                      [&]
                      {
                          torn += isOneSet (vo->copyRange()) ? 0 : 1;
                          const auto mode = vo->getMode();
                          torn += mode == ParameterValueObject::plainMode || mode == ParameterValueObject::tempoMode ? 0 : 1;
                          const auto snapped = vo->quantise (0.3f); // unsnapped, or "straight" in tempo mode
                          torn += snapped == 0.3f || snapped == 0.25f ? 0 : 1;
                      });

    EXPECT_EQ (torn, 0);
}

TEST (ParameterValueObjectThreads, UnitsDefaultsAndColourCrossThreadsWhole)
{
    // A state load switching the pitch mode and the units while a player turns
    // "Live" on and off (the accent colour) and sets defaults; a view reads all
    // of them meanwhile.
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::pitchMode, Range (-12.0f, 12.0f), true);
    vo->setUnits ("ms");

    const juce::Colour colours[] = { juce::Colour (0xffadd8e6), juce::Colour (0xffffd700) };
    vo->setColour (colours[0]);
    int unknownUnits = 0, unknownColours = 0, unknownDefaults = 0;

    readWhileWriting ({ [&]
                        {
                            for (int i = 0; i < writes; ++i)
                            {
                                vo->setPitchQuantisation ((i & 1) != 0 ? 0xfff : 1);
                                vo->setUnits ((i & 2) != 0 ? "ms" : "s");
                                vo->setModeRange (ParameterValueObject::pitchMode, Range (-12.0f, 12.0f), (i & 4) != 0);
                            }
                        },
                        [&]
                        {
                            for (int i = 0; i < writes; ++i)
                            {
                                vo->setColour (colours[i & 1]);
                                vo->setDefaultValue ((i & 1) != 0 ? 0.25f : 0.5f, true);
                            }
                        } },
                      [&]
                      {
                          const auto units = vo->getUnits();
                          unknownUnits += units == "ms" || units == "s" || units == "semis" ? 0 : 1;
                          const auto plainUnits = vo->plainSettings.getUnits();
                          unknownUnits += plainUnits == "ms" || plainUnits == "s" ? 0 : 1;
                          unknownUnits += vo->pitchSettings.getUnits() == "semis" ? 0 : 1;
                          const auto colour = vo->getColour();
                          unknownColours += colour == colours[0] || colour == colours[1] ? 0 : 1;
                          const auto d = vo->getDefaultValue();
                          unknownDefaults += d == 0.0f || d == 0.25f || d == 0.5f ? 0 : 1;
                          (void) vo->pitchSettings.showBaseKey.load(); // for ThreadSanitizer
                      });

    EXPECT_EQ (unknownUnits, 0);
    EXPECT_EQ (unknownColours, 0);
    EXPECT_EQ (unknownDefaults, 0);
}
//==============================================================================
// A player's parameter notified on the audio thread (automation, MIDI learn)
// while the message thread adds and removes listeners (views and proxies come
// and go). A listener removed must never be called afterwards: its owner may
// be deleted as soon as removal returns.
struct CountingListener : ParameterValueObject::Listener
{
    std::atomic<bool> removed { false };
    std::atomic<int> calls { 0 }, callsAfterRemoval { 0 };

    void parameterValueObjectChanged (ParameterValueObject* changed) override
    {
        // Some work, so a pass is often under way when the list changes.
        for (int i = 0; i < 50; ++i)
            (void) changed->getValue();

        ++calls;

        if (removed.load())
            ++callsAfterRemoval;
    }
};

TEST (ParameterValueObjectThreads, ARemovedListenerIsNeverCalledWhileAnotherThreadNotifies)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, Range (0.0f, 1.0f), false);

    CountingListener resident;
    vo->addListener (&resident);

    std::array<CountingListener, 8> comers;
    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };

    std::thread audio ([&]
                       {
                           for (int i = 0; ! stop.load(); ++i)
                           {
                               vo->setValue ((i & 1) != 0 ? 0.25f : 0.75f);
                               ++passes;
                           }
                       });

    // The list changes while passes run: the notifier has started first, and the
    // changes go on until it has made enough passes and the comers have heard enough
    // of them, however the machine shares its processors between the two threads (on
    // one shared processor, the passes may all fall while no comer is listed, as
    // between two groups).
    while (passes.load() == 0)
        std::this_thread::yield();

    constexpr int rounds = 20000, leastPasses = 2000, leastHeard = 1000;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    const auto passesBefore = passes.load();
    const auto comersHeard = [&]
    {
        int heard = 0;

        for (auto& c : comers)
            heard += c.calls.load();

        return heard;
    };
    const auto morePasses = [&]
    {
        return (passes.load() - passesBefore < leastPasses || comersHeard() < leastHeard)
               && std::chrono::steady_clock::now() < giveUp;
    };

    // Whole groups of comers only: each group ends with all of them removed.
    for (int round = 0; round % (int) comers.size() != 0 || round < rounds || morePasses(); ++round)
    {
        auto& l = comers[(size_t) round % comers.size()];
        l.removed = false;
        vo->addListener (&l);

        // Several together, so the list grows and moves its storage.
        if ((size_t) round % comers.size() == comers.size() - 1)
        {
            for (auto& c : comers)
            {
                vo->removeListener (&c);
                c.removed = true;
            }
        }
    }

    stop = true;
    audio.join();

    int late = resident.callsAfterRemoval.load(), heard = 0;

    for (auto& c : comers)
    {
        late += c.callsAfterRemoval.load();
        heard += c.calls.load();
    }

    EXPECT_EQ (late, 0);
    EXPECT_GT (passes.load(), 0);
    EXPECT_GE (heard, leastHeard); // the comers did overlap with passes
    EXPECT_GT (resident.calls.load(), 0);
    vo->removeListener (&resident);
}

TEST (ParameterValueObjectThreads, ANotificationWhileAnotherThreadCallsTheListenersIsDeliveredAfterItsPass)
{
    // The audio thread sets a value while the message thread's pass is still
    // inside a listener: the audio thread must not wait, and the listeners must
    // still hear of its value, from the pass that held the list.
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, Range (0.0f, 1.0f), false);

    std::atomic<bool> inPass { false }, release { false };
    std::vector<float> heard;

    struct BlockingListener : ParameterValueObject::Listener
    {
        std::function<void (float)> onChange;
        void parameterValueObjectChanged (ParameterValueObject* changed) override { onChange (changed->getValue()); }
    } listener;

    listener.onChange = [&] (float v)
    {
        heard.push_back (v);

        if (heard.size() == 1)
        {
            inPass = true;

            while (! release.load())
                std::this_thread::yield();
        }
    };

    vo->addListener (&listener);

    std::thread message ([&] { vo->setValue (0.25f); });

    while (! inPass.load())
        std::this_thread::yield();

    // Returns at once although the list is held.
    vo->setValue (0.75f);
    release = true;
    message.join();

    ASSERT_EQ (heard.size(), 2u);
    EXPECT_EQ (heard[0], 0.25f);
    EXPECT_EQ (heard[1], 0.75f);
    vo->removeListener (&listener);
}
} // namespace
