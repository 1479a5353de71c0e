/*
 * Checks how a ParameterValueObject stores a value, tells its listeners, switches between plain,
 * tempo and pitch mode, and hands out history and icons. Most tests make a fresh object, drive it
 * through its setters and compare the state with what a RecordingListener has counted, so no test
 * depends on another. The mode tests first give each mode its range, then change a quantisation,
 * since that is what switches the mode. The last test needs a running message thread, because it
 * follows one switch from the test's thread through the notifier to a juce::Value.
 */
#include "core/MidiParam.h"
#include "core/ParameterNotifier.h"
#include "core/ParameterValueObject.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace
{
// Counts and logs a call before it runs the hook, so a hook that edits the listener list can't
// disturb the record of the call it runs in. A null order or an empty onCall is skipped, which
// lets most tests use the struct as it stands.
struct RecordingListener : ParameterValueObject::Listener
{
    // Borrowed and shared: several listeners append to one vector, so its contents give the order
    // of calls across all of them.
    std::vector<int>* order = nullptr;
    int id = 0;
    int calls = 0;
    std::function<void()> onCall;

    void parameterValueObjectChanged (ParameterValueObject*) override
    {
        ++calls;

        if (order != nullptr)
            order->push_back (id);

        if (onCall)
            onCall();
    }
};

using Range = juce::NormalisableRange<float>;

TEST (ParameterValueObject, StartsPlainWithDefaults)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());

    EXPECT_FALSE (vo->isTempoMode());
    EXPECT_FALSE (vo->isPitchMode());
    EXPECT_EQ (vo->getRange().start, 0.0f);
    EXPECT_EQ (vo->getRange().end, 1.0f);
    EXPECT_EQ (vo->getPitchQuantisation(), 1);
    EXPECT_EQ (vo->getColour(), juce::Colour (0xffffffff));
    // The held and gesture switches can each be read in two ways, through the Value and through a
    // plain getter. Both are checked, as the two can differ for a while after a write from another
    // thread.
    EXPECT_TRUE ((bool) vo->held.getValue());
    EXPECT_TRUE (vo->isHeld());
    EXPECT_FALSE ((bool) vo->gesture.getValue());
    EXPECT_FALSE (vo->isGesture());
}

TEST (ParameterValueObject, SetValueWithTheCurrentValueNeitherNotifiesNorStamps)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    RecordingListener listener;
    vo->addListener (&listener);

    vo->setValue (0.5f);
    ASSERT_EQ (listener.calls, 1);
    const auto stamp = vo->getLastChangeTime();

    // Lets the clock move on, so a second stamp would differ from the first. Without the pause
    // both could fall in the same tick and the comparison would pass by chance.
    juce::Thread::sleep (5);
    vo->setValue (0.5f);

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (vo->getLastChangeTime(), stamp);
    // The list was given the address of a local, so the listener is taken out before it goes out
    // of scope.
    vo->removeListener (&listener);
}

TEST (ParameterValueObject, NearZeroAndNaNStoreZeroAndNotifyOnlyWhenTheValueMoved)
{
    for (const float input : { 5.0e-9f, -5.0e-9f, std::nanf ("") })
    {
        SCOPED_TRACE (input);
        ParameterValueObject::Ptr vo (new ParameterValueObject());
        RecordingListener listener;
        vo->addListener (&listener);

        vo->setValue (input); // from 0: stays 0, nothing to tell
        EXPECT_EQ (vo->getValue(), 0.0f);
        EXPECT_EQ (listener.calls, 0);

        // Moves the value off zero, so the same input now counts as a change: one call for 0.25
        // and one for the return to 0 make two.
        vo->setValue (0.25f);
        vo->setValue (input);
        EXPECT_EQ (vo->getValue(), 0.0f);
        EXPECT_EQ (listener.calls, 2);
        vo->removeListener (&listener);
    }
}

TEST (ParameterValueObject, ListenersRunLastAddedFirstAndSkipOnesRemovedDuringThePass)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    std::vector<int> order;
    RecordingListener a, b, c, late;

    a.id = 1;
    b.id = 2;
    c.id = 3;

    for (auto* l : { &a, &b, &c })
    {
        // Only these three log their ids; late keeps a null order and is followed by its call
        // count alone.
        l->order = &order;
        vo->addListener (l);
    }

    vo->addListener (&a); // duplicates and null are ignored
    vo->addListener (nullptr);
    EXPECT_EQ (vo->getNumListeners(), 3);

    // c runs first, takes b out and adds a latecomer that waits for the next pass.
    c.onCall = [&]
    {
        vo->removeListener (&b);
        vo->addListener (&late);
    };

    // c was added last and runs first, logging 3 and removing b; the pass then goes on to a, which
    // logs 1. An id of 2 would mean that b was called after its removal.
    vo->setValue (1.0f);
    EXPECT_EQ (order, (std::vector<int> { 3, 1 }));
    EXPECT_EQ (b.calls, 0);
    EXPECT_EQ (late.calls, 0);
    EXPECT_EQ (c.calls, 1); // never twice, although the list shrank under the pass

    c.onCall = nullptr;
    order.clear();
    vo->setValue (0.5f);
    EXPECT_EQ (late.calls, 1);
    // Three at the start, less b, plus late.
    EXPECT_EQ (vo->getNumListeners(), 3);

    for (auto* l : { &a, &c, &late })
        vo->removeListener (l);
}

TEST (ParameterValueObject, WholeNumberBeatTypesOnlySetTheFlag)
{
    for (const int type : { 6, 9 })
    {
        ParameterValueObject::Ptr vo (new ParameterValueObject());
        RecordingListener listener;
        // Set before the listener is added, so this change isn't counted and the zero below speaks
        // for setBeatQuantisation alone.
        vo->setValue (0.7f);
        vo->addListener (&listener);

        vo->setBeatQuantisation (type);

        EXPECT_TRUE (vo->usesWholeNumbers());
        EXPECT_EQ (vo->getBeatQuantisation(), 0);
        EXPECT_EQ (vo->getMode(), ParameterValueObject::plainMode);
        EXPECT_EQ (vo->getValue(), 0.7f);
        EXPECT_EQ (listener.calls, 0);
        vo->removeListener (&listener);
    }
}

TEST (ParameterValueObject, BeatQuantisationSwitchesToTempoModeAndClampsTheValue)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, Range (0.0f, 10.0f), false);
    vo->setModeRange (ParameterValueObject::tempoMode, Range (1.0f / 64.0f, 4.0f), false);
    vo->setUnits ("Hz");
    vo->setPitchQuantisation (1);
    // Chosen to fit the plain range (0 to 10) but not the tempo range, which ends at 4. The switch
    // therefore has to pull 7 down to 4, and that change is the single call expected.
    vo->setValue (7.0f);

    RecordingListener listener;
    vo->addListener (&listener);
    vo->setBeatQuantisation (3);

    EXPECT_TRUE (vo->isTempoMode());
    EXPECT_EQ (vo->getUnits(), "meas");
    EXPECT_EQ (vo->getPitchQuantisation(), 1);
    EXPECT_EQ (vo->getValue(), 4.0f);
    EXPECT_EQ (listener.calls, 1);

    // Back to plain: the units given in plain mode come back.
    vo->setBeatQuantisation (0);
    EXPECT_EQ (vo->getMode(), ParameterValueObject::plainMode);
    EXPECT_EQ (vo->getUnits(), "Hz");
    vo->removeListener (&listener);
}

TEST (ParameterValueObject, PitchQuantisationSwitchesModesAndLeavesTheOtherSnapping)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setModeRange (ParameterValueObject::plainMode, Range (0.0f, 10.0f), false);
    vo->setModeRange (ParameterValueObject::pitchMode, Range (-24.0f, 24.0f), false);
    vo->setUnits ("Hz");

    // Starts from tempo mode, so the pitch switch has something to undo: the beat type must drop
    // back to 0 when the scale takes over.
    vo->setBeatQuantisation (3);
    vo->setPitchQuantisation (2741);
    EXPECT_TRUE (vo->isPitchMode());
    EXPECT_EQ (vo->getUnits(), "semis");
    EXPECT_EQ (vo->getBeatQuantisation(), 0);

    // Leaving tempo mode through the pitch switch keeps the beat type in force.
    vo->setBeatQuantisation (3);
    vo->setPitchQuantisation (1);
    EXPECT_EQ (vo->getMode(), ParameterValueObject::plainMode);
    EXPECT_EQ (vo->getUnits(), "Hz");
    EXPECT_EQ (vo->getBeatQuantisation(), 3);
    // The mode is plain again, yet 0.3 still snaps to 0.25, because quantise follows the beat type
    // and not the mode.
    EXPECT_FLOAT_EQ (vo->quantise (0.3f), 0.25f);

    // And leaving pitch mode through the beat switch keeps the scale in force.
    vo->setPitchQuantisation (2741);
    vo->setBeatQuantisation (0);
    EXPECT_EQ (vo->getMode(), ParameterValueObject::plainMode);
    // The beat type is 0 by now, so the scale works alone and takes 61.5 to 62. With beat type 3
    // also set, the next test gets 64.
    EXPECT_FLOAT_EQ (vo->quantise (61.5f), 62.0f);
}

TEST (ParameterValueObject, QuantiseAppliesTheBeatSnapBeforeTheScale)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    // The fields are written directly because the setters won't leave both in force: setting the
    // scale from tempo mode resets the beat type to 0.
    vo->beatQuantisation = 3;
    vo->pitchQuantisation = 2741;

    EXPECT_FLOAT_EQ (vo->quantise (0.3f), 0.25f);
    EXPECT_FLOAT_EQ (vo->quantise (61.5f), 64.0f);
}

TEST (ParameterValueObject, ModeRangeOnlyPreparesAMode)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setValue (0.5f);
    vo->setModeRange (ParameterValueObject::pitchMode, Range (-12.0f, 12.0f), true);
    // 7 is none of the modes used here and must change nothing. Had it fallen through to the plain
    // record, the range checked below would end at 6 instead of 1.
    vo->setModeRange (7, Range (5.0f, 6.0f), false);

    EXPECT_TRUE (vo->pitchSettings.available);
    EXPECT_EQ (vo->pitchSettings.getUnits(), "semis");
    EXPECT_TRUE (vo->pitchSettings.showBaseKey.load());
    EXPECT_EQ (vo->getMode(), ParameterValueObject::plainMode);
    EXPECT_EQ (vo->getValue(), 0.5f);
    EXPECT_EQ (vo->getRange().end, 1.0f);
}

TEST (ParameterValueObject, DefaultsLiveInTheRecordOfTheQuantisationInForce)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setRange (20.0f, 20000.0f);
    // With false the value is given in the range's own units and stored as a proportion: (1000 -
    // 20) / (20000 - 20), about 0.049.
    vo->setDefaultValue (1000.0f, false);
    EXPECT_NEAR (vo->getDefaultValue(), 980.0f / 19980.0f, 1e-6);

    vo->setModeRange (ParameterValueObject::tempoMode, Range (0.25f, 4.0f), false);
    vo->setBeatQuantisation (3);
    // With true the value is already a proportion and is stored as it is. Converting 0.75 through
    // the range 0.25 to 4 would give about 0.13, so the check tells the two apart. Tempo mode is
    // on, so the plain record must keep its earlier default.
    vo->setDefaultValue (0.75f, true);
    EXPECT_EQ (vo->tempoSettings.defaultValue.load(), 0.75f);
    EXPECT_NEAR (vo->plainSettings.defaultValue.load(), 980.0f / 19980.0f, 1e-6);
}

TEST (ParameterValueObject, HistoryKeepsPointsSortedByTimeAndTakeEmptiesIt)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    RecordingListener listener;
    vo->addListener (&listener);

    // The later point goes in first, so the order found below comes from sorting by time and not
    // from the order of the calls.
    vo->addHistoryPoint (1.0f, 300.0);
    vo->addHistoryPoint (0.0f, 100.0);
    vo->addHistoryPoint (0.5f, 300.0); // a second point at one time is ignored

    auto points = vo->getHistory();
    ASSERT_EQ (points.size(), 2);
    EXPECT_EQ (points[0].time, 100.0);
    EXPECT_EQ (points[0].value, 0.0f);
    EXPECT_EQ (points[1].time, 300.0);
    EXPECT_EQ (points[1].value, 1.0f);
    // The value stays with the point latest in time, not the one added last, and recording points
    // calls no listener.
    EXPECT_EQ (vo->getValue(), 1.0f);
    EXPECT_EQ (listener.calls, 0);

    juce::Array<ParameterValueObject::HistoryPoint> taken;
    taken.ensureStorageAllocated (16);
    vo->takeHistory (taken);
    EXPECT_EQ (taken.size(), 2);
    EXPECT_TRUE (vo->getHistory().isEmpty());

    // Emptied, not closed: the next block records again.
    vo->addHistoryPoint (0.0f, 300.0);
    // Time 300 was refused as a duplicate earlier and is accepted now, since the point that held
    // it has been taken out.
    EXPECT_EQ (vo->getHistory().size(), 1);
    vo->removeListener (&listener);
}

TEST (ParameterValueObject, IconsAreCopiedInAndMadeAsOnePixelDrawables)
{
    // Drawables are JUCE components, so they are made, changed and destroyed on the message
    // thread.
    ASSERT_TRUE (testing_support::runOnMessageThread ([]
    {
        ParameterValueObject v;
        EXPECT_TRUE (v.createIcon()->getPath().isEmpty());
        EXPECT_TRUE (v.createOnIcon()->getPath().isEmpty());

        juce::DrawablePath triangle, square;
        juce::Path path;
        path.addTriangle (0.0f, 0.0f, 20.0f, 10.0f, 0.0f, 20.0f);
        triangle.setPath (path);
        triangle.setFill (juce::Colour (0xff006400));
        triangle.setStrokeFill (juce::Colour (0xff008000));
        // Differs from the thickness of 1 expected below, so the check shows that the icon's own
        // stroke width isn't carried over.
        triangle.setStrokeThickness (3.0f);
        square.setFill (juce::Colour (0xff00008b));
        // setPath copied the triangle, so the same Path can be reused for the square.
        path.clear();
        path.addRectangle (0.0f, 0.0f, 16.0f, 16.0f);
        square.setPath (path);
        square.setStrokeFill (juce::Colour (0xff0000ff));

        v.setIcon (triangle);
        v.setOnIcon (square);
        triangle.setFill (juce::Colours::red); // the value object keeps its own copy

        struct Case
        {
            std::unique_ptr<juce::DrawablePath> made;
            juce::Rectangle<float> bounds;
            juce::uint32 fill, stroke;
        };

        Case cases[] = { { v.createIcon(), { 0.0f, 0.0f, 20.0f, 20.0f }, 0xff006400, 0xff008000 },
                         { v.createOnIcon(), { 0.0f, 0.0f, 16.0f, 16.0f }, 0xff00008b, 0xff0000ff } };

        for (auto& c : cases)
        {
            EXPECT_EQ (c.made->getPath().getBounds(), c.bounds);
            EXPECT_EQ (c.made->getFill().colour.getARGB(), c.fill);
            EXPECT_EQ (c.made->getStrokeFill().colour.getARGB(), c.stroke);
            const auto& stroke = c.made->getStrokeType();
            EXPECT_FLOAT_EQ (stroke.getStrokeThickness(), 1.0f);
            EXPECT_EQ (stroke.getJointStyle(), juce::PathStrokeType::curved);
            EXPECT_EQ (stroke.getEndStyle(), juce::PathStrokeType::butt);
        }

        // Each call makes a new drawable; changing one leaves the icon as it was.
        cases[0].made->setFill (juce::Colours::yellow);
        // The first drawable is still owned by cases, so its address can't be reused and different
        // pointers do mean different objects.
        EXPECT_NE (v.createIcon().get(), cases[0].made.get());
        EXPECT_EQ (v.createIcon()->getFill().colour.getARGB(), 0xff006400u);
    }));
}
} // namespace

// A state load sets a parameter's held switch on its own thread while the message
// thread sets it for a slot's macros: the Value, which the message thread's
// listeners follow, is written there only, on the notifier's next tick.
TEST (ParameterValueObject, TheHeldSwitchSetOnAnotherThreadReachesItsValueOnTheMessageThread)
{
    using namespace testing_support;
    std::unique_ptr<MidiParam> param;
    // Made on the message thread, and destroyed there at the end. vo below is borrowed from it and
    // mustn't be used after the reset.
    runOnMessageThread ([&] { param = std::make_unique<MidiParam> ("Held", Range (0.0f, 1.0f)); });
    auto* vo = param->getValueObject();

    juce::WaitableEvent blocked, release;
    // Parks the message thread inside a callback, so the notifier can't tick and write the Value
    // before the checks in between have run.
    juce::MessageManager::callAsync ([&]
                                     {
                                         blocked.signal();
                                         release.wait (-1);
                                     });
    // Waits until the callback has really started; only from then on is the message thread known
    // to be held.
    ASSERT_TRUE (blocked.wait (10000));

    param->setHeld (false); // this test's thread: no message thread
    // The flag changes at once on the calling thread, while the Value lags behind until the next
    // tick.
    EXPECT_FALSE (vo->isHeld());
    EXPECT_TRUE ((bool) vo->held.getValue()) << "written off the message thread";
    // The callback waits without a timeout, so nothing more runs on the message thread until this
    // signal, neither the tick nor the calls below.
    release.signal();

    EXPECT_TRUE (waitFor ([] { return ! ParameterNotifier::isPending(); }));
    // Starts as true, so the check fails if the read never takes place.
    bool heldValue = true;
    runOnMessageThread ([&] { heldValue = (bool) vo->held.getValue(); });
    EXPECT_FALSE (heldValue);

    runOnMessageThread ([&] { param.reset(); });
}
