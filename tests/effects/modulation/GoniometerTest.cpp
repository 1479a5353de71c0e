/*
 * Feeds paired samples through two fifos into a stereo scope and calls its timer callback by hand,
 * so that a tick happens exactly when a test wants it. After a tick the tests compare the trail
 * picture, the queue length and the zoom, fade and rotation values, which walk or hold depending
 * on the beat of the shared play head. Another test presses and drags on the shown scope to set
 * two parameters. Each test runs whole on the message thread and ensures the style sheet before it
 * builds a scope.
 */
#include "effects/modulation/Goniometer.h"

#include "core/MidiParam.h"
#include "engine/SampleFifo.h"
#include "plugin/MySharedData.h"

#include "support/ShownView.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using testing_support::runOnMessageThread;
using testing_support::ShownView;

namespace
{
juce::Rectangle<int> goniometerTestPlace (int size = 400)
{
    return { 100, 100, size, size };
}

// Places the shared play head on a beat of the bar (4/4).
void goniometerTestBeat (int beat)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (120.0);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    // Beats count from 1 and ppq from 0, so beat 1 is ppq 0 and beat 4 is ppq 3.
    p.setPpqPosition ((double) (beat - 1));
    p.setIsPlaying (true);
    MySharedData::getInstance()->playHead.setPosition (p);
}

struct GoniometerTestFifos
{
    GoniometerTestFifos()
    {
        left.setSize (2048);
        right.setSize (2048);
    }

    // Left is a sine and right a cosine, so equal levels trace a circle. Both queues get one
    // sample per step and stay equally long; the largest push, 500, fits well within 2048.
    void push (int count, float l, float r)
    {
        for (int i = 0; i < count; ++i)
        {
            const float a = l * (float) std::sin (0.1 * i), b = r * (float) std::cos (0.1 * i);
            left.write (&a, 1);
            right.write (&b, 1);
        }
    }

    SampleFifo left, right;
};

bool goniometerSameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

TEST (Goniometer, FewerThanTwentyWaitingSamplesLeaveThePictureAlone)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        GoniometerTestFifos fifos;
        Goniometer scope (&fifos.left, &fifos.right);
        goniometerTestBeat (1);
        ShownView shown (scope, goniometerTestPlace());

        fifos.push (500, 0.8f, 0.6f);
        scope.timerCallback();
        // A juce::Image shares its pixels when copied, so without createCopy this picture would
        // change along with the next tick and the comparison would prove nothing.
        const auto before = scope.getTrailImage().createCopy();
        const float zoom = scope.zoom, fade = scope.fade, rotation = scope.rotation;

        // One short of the 20 a tick needs. The first tick emptied the queues, so just these 19
        // are waiting.
        fifos.push (19, 0.8f, 0.6f);
        scope.timerCallback();

        EXPECT_TRUE (goniometerSameImage (before, scope.getTrailImage())) << "no fade, no drift";
        EXPECT_EQ (fifos.left.getNumReady(), 19) << "the samples stay queued";
        EXPECT_EQ (scope.zoom, zoom);
        EXPECT_EQ (scope.fade, fade);
        EXPECT_EQ (scope.rotation, rotation);
    }));
}

TEST (Goniometer, SilenceLightsTheCentreAndFadesTheRest)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        GoniometerTestFifos fifos;
        Goniometer scope (&fifos.left, &fifos.right); // holds the shared data the beat is set on
        goniometerTestBeat (2);                        // the walks stand still
        ShownView shown (scope, goniometerTestPlace());
        scope.zoom = 1.0f; // no drift: the self-copy lands on itself
        scope.rotation = 0.0f;
        scope.fade = 0.1f; // (the walks keep it above 0.5; a strong fade shows best)

        fifos.push (400, 0.9f, 0.9f);
        scope.timerCallback();
        const auto before = scope.getTrailImage().createCopy();

        fifos.push (100, 0.0f, 0.0f);
        scope.timerCallback();
        const auto& after = scope.getTrailImage();

        const auto centre = after.getPixelAt (200, 200);
        EXPECT_EQ (centre.getAlpha(), 255) << "every silent point lands on the centre";

        // Elsewhere each pixel is its faded self, a = alpha x fade, drawn over
        // itself: a + a (1 - a), between one and two times the faded alpha.
        double sumBefore = 0.0, sumAfter = 0.0;

        for (int y = 0; y < 400; ++y)
        {
            for (int x = 0; x < 400; ++x)
            {
                // Leaves out the 7 by 7 pixels around the centre, which the silent points light up
                // afresh.
                if (std::abs (x - 200) < 4 && std::abs (y - 200) < 4)
                    continue;

                sumBefore += before.getPixelAt (x, y).getFloatAlpha();
                sumAfter += after.getPixelAt (x, y).getFloatAlpha();
            }
        }

        EXPECT_GT (sumBefore, 50.0) << "the loud tick left a trail to fade";
        // With a fade of 0.1 a full pixel becomes 0.1 + 0.1 x 0.9 = 0.19, and a faint one nearly
        // 0.2 times itself. The bounds leave room around that for rounding to 8-bit pixels.
        EXPECT_GT (sumAfter, 0.08 * sumBefore);
        EXPECT_LT (sumAfter, 0.22 * sumBefore);
        EXPECT_EQ (scope.fade, 0.1f);
    }));
}

TEST (Goniometer, TheWalksMoveOnlyOnTheFirstBeatAndStayInTheirRanges)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        GoniometerTestFifos fifos;
        Goniometer scope (&fifos.left, &fifos.right);
        ShownView shown (scope, goniometerTestPlace (120));

        for (const int beat : { 2, 3, 4 })
        {
            goniometerTestBeat (beat);
            const float zoom = scope.zoom, fade = scope.fade, rotation = scope.rotation;
            // Forty samples are past the threshold of 20, so the tick does draw; with too few the
            // values would hold still on any beat.
            fifos.push (40, 0.5f, 0.5f);
            scope.timerCallback();
            EXPECT_EQ (scope.zoom, zoom) << "beat " << beat;
            EXPECT_EQ (scope.fade, fade);
            EXPECT_EQ (scope.rotation, rotation);
        }

        goniometerTestBeat (1);
        bool moved = false;

        for (int tick = 0; tick < 400; ++tick)
        {
            const float zoom = scope.zoom;
            fifos.push (40, 0.5f, 0.5f);
            scope.timerCallback();
            // One move in 400 ticks is enough, as a single tick may leave the zoom where it is.
            moved = moved || scope.zoom != zoom;

            ASSERT_TRUE (scope.zoom >= 0.95f && scope.zoom <= 1.5f) << scope.zoom;
            ASSERT_TRUE (scope.rotation >= -0.05f && scope.rotation <= 0.05f) << scope.rotation;
            ASSERT_TRUE (scope.fade >= 0.5f && scope.fade <= 0.99f) << scope.fade;
        }

        EXPECT_TRUE (moved);
    }));
}

TEST (Goniometer, ASmallScopeKeepsItsLargerPicture)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        GoniometerTestFifos fifos;
        Goniometer scope (&fifos.left, &fifos.right);
        ShownView shown (scope, goniometerTestPlace (90));

        EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 400, 400));

        // The picture starts at 400 by 400 in a scope only 90 wide. Once the scope is large enough
        // the picture takes its exact size, even where that makes it smaller.
        scope.setSize (150, 120);
        EXPECT_EQ (scope.getTrailImage().getBounds(), juce::Rectangle<int> (0, 0, 150, 120)) << "from 100 on the picture follows";

        fifos.push (100, 0.5f, 0.5f);
        scope.timerCallback(); // still draws into the rescaled picture
    }));
}

TEST (Goniometer, ThePadSetsItsParametersInsideGesturesAndIgnoresAMissingPad)
{
    ASSERT_TRUE (runOnMessageThread ([]
    {
        MySharedData::ensureStyleSheet();
        GoniometerTestFifos fifos;

        {
            Goniometer scope (&fifos.left, &fifos.right);
            ShownView shown (scope, goniometerTestPlace (200));
            shown.mouseDown ({ 50, 50 });
            shown.mouseUp ({ 50, 50 }); // no pad: neither press nor release reaches anything
        }

        MidiParam feedback ("Feedback", MidiParam::Range (0.0f, 50.0f));
        MidiParam spread ("Spread", MidiParam::Range (0.0f, 200.0f));
        // Both start away from the values the first press sets, so the press has to change each of
        // them.
        feedback.setPlainValue (25.0f);
        spread.setPlainValue (50.0f);

        // Declared after the parameters it points to, so it is destroyed before them.
        Goniometer scope (&fifos.left, &fifos.right);
        scope.setPadParams (&feedback, &spread);
        ShownView shown (scope, goniometerTestPlace (200));

        // Feedback rises from left to right and spread from bottom to top, so the top left corner
        // gives 0 and 1.
        shown.mouseDown ({ 0, 0 });
        EXPECT_TRUE (feedback.isGesturing());
        EXPECT_TRUE (spread.isGesturing());
        EXPECT_FLOAT_EQ (feedback.getNormalisedValue(), 0.0f);
        EXPECT_FLOAT_EQ (spread.getNormalisedValue(), 1.0f);

        // 300 lies outside the 200 pixel scope, so the values stop at the ends of their ranges.
        shown.mouseDrag ({ 300, 300 });
        EXPECT_FLOAT_EQ (feedback.getNormalisedValue(), 1.0f);
        EXPECT_FLOAT_EQ (spread.getNormalisedValue(), 0.0f);

        shown.mouseDrag ({ 100, 50 });
        // 100 / 200 = 0.5 across and 1 - 50 / 200 = 0.75 upwards; the tolerance of 0.01 is two
        // pixels.
        EXPECT_NEAR (feedback.getNormalisedValue(), 0.5f, 0.01f);
        EXPECT_NEAR (spread.getNormalisedValue(), 0.75f, 0.01f);

        shown.mouseUp ({ 100, 50 });
        EXPECT_FALSE (feedback.isGesturing());
        EXPECT_FALSE (spread.isGesturing());
    }));
}
} // namespace
