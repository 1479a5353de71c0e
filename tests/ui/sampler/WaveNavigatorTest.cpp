#include "ui/sampler/WaveNavigator.h"
#include "ui/sampler/WaveformViewer.h"

#include "SamplerViewRig.h"
#include "sampler/SamplePlayerFixture.h"

#include <gtest/gtest.h>

using testing_support::runOnMessageThread;
using testing_support::SamplerViewRig;
using testing_support::ShownSamplerView;

namespace
{
struct WaveNavigatorDragCase
{
    double pressWidth;
    int dy;
    int x;
    double width;
    double start;
};

class WaveNavigatorTest : public ::testing::Test
{
protected:
    SamplerViewRig rig;
    SamplePlayer& player = rig.pad (0);
};

TEST_F (WaveNavigatorTest, DragsKeepTheRangeWithinItsBoundsAndCentreItOnTheMouse)
{
    ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);

    const WaveNavigatorDragCase cases[] = {
        { 1.0, 150, 150, 0.05, 0.475 },  // down 150 px from the whole clip: the lower bound
        { 1.0, 300, 150, 0.05, 0.475 },
        { 0.5, -150, 150, 1.0, 0.0 },     // up never makes it wider than 1
        { 0.5, 30, 299, 0.3, 0.7 },       // the far right: start = 1 − width
        { 0.5, 0, 0, 0.5, 0.0 },
    };

    runOnMessageThread ([&]
    {
        auto& nav = *v.view;

        for (const auto& c : cases)
        {
            nav.width = c.pressWidth;
            nav.start = 0.0;
            // The press stores the range; a drag from y 5 by dy.
            v.shown->mouseDown ({ 150, 5 });
            v.shown->mouseDrag ({ c.x, 5 + c.dy });
            v.shown->mouseUp ({ c.x, 5 + c.dy });
            EXPECT_NEAR (nav.width, c.width, 1e-3) << c.dy << " " << c.x;
            EXPECT_NEAR (nav.start, c.start, 4e-3) << c.dy << " " << c.x;
            EXPECT_GE (nav.start, 0.0);
            EXPECT_LE (nav.start, 1.0 - nav.width + 1e-9);
        }
    });
}

TEST_F (WaveNavigatorTest, EveryDragStepSendsOneChangeMessageThatMovesTheViewersRange)
{
    SamplerViewRig::fillClip (player, 61 * 44100);
    ShownSamplerView<WaveformViewer> v ({ 100, 100, 300, 100 }, &player);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    runOnMessageThread ([&]
    {
        v.view->updateFromPlayer();
        ASSERT_TRUE (v.view->overview->isVisible());
        v.view->overview->addChangeListener (&counter);
        auto* nav = v.view->overview.get();
        v.shown->mouseDown ({ 150, 10 }, nav);
        v.shown->mouseDrag ({ 150, 40 }, nav);
    });
    testing_support::drainMessageQueue();

    runOnMessageThread ([&]
    {
        EXPECT_EQ (counter.count, 1);
        auto* nav = v.view->overview.get();
        v.shown->mouseDrag ({ 200, 70 }, nav);
    });
    testing_support::drainMessageQueue();

    runOnMessageThread ([&]
    {
        auto* nav = v.view->overview.get();
        EXPECT_EQ (counter.count, 2);
        EXPECT_FLOAT_EQ (v.view->visibleWidth, (float) nav->width);
        EXPECT_FLOAT_EQ (v.view->visibleStart, (float) nav->start);
        EXPECT_LT (nav->width, 1.0);
        v.shown->mouseUp ({ 200, 70 }, nav);
        nav->removeChangeListener (&counter);
    });
}

TEST_F (WaveNavigatorTest, RefreshesEvery33MsAnd25AfterANewFileAndKeepsTheThumbnailForTheSameFile)
{
    const auto file = writeTestAudio (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getChildFile ("wave-navigator").getChildFile ("tone.wav"),
                                      2, 44100, 44100.0);
    ShownSamplerView<WaveNavigator> v ({ 100, 100, 300, 25 }, &player);

    runOnMessageThread ([&]
    {
        auto& nav = *v.view;
        EXPECT_EQ (nav.getTimerInterval(), 33);
        nav.setFile ("");
        nav.setFile ("/no/such/file.wav");
        EXPECT_TRUE (nav.filePath.isEmpty());
        EXPECT_EQ (nav.getTimerInterval(), 33);

        nav.setFile (file.getFullPathName());
        EXPECT_EQ (nav.filePath, file.getFullPathName());
        EXPECT_EQ (nav.getTimerInterval(), 25);
        const auto hash = nav.thumbnail->getHashCode();
        nav.startTimer (33);
        nav.setFile (file.getFullPathName());
        EXPECT_EQ (nav.thumbnail->getHashCode(), hash);
        EXPECT_EQ (nav.getTimerInterval(), 33);
    });

    file.getParentDirectory().deleteRecursively();
}
} // namespace
