// The sampler's waveform viewer made, in a real window, for a pad holding an AIFF
// whose COMM chunk declares 2^31 - 1 frames of 64, 8 or 2 channels after 4 KB of
// sound data: the pad holds what the data holds, and so does the viewer's
// overview. Making and showing the viewer takes the message thread well under
// 100 ms of processor time, and the overview's thumbnail holds the pad's length.
#include "ui/sampler/WaveformViewer.h"

#include "SamplerViewRig.h"
#include "SamplerViewStage.h"
#include "support/HostileAudio.h"
#include "support/HostileFiles.h"
#include "support/SanitizerBuild.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

#include <iostream>

using testing_support::runOnMessageThread;
using testing_support::sanitizerScaled;
using testing_support::SamplerViewRig;

namespace
{
// What the editor may spend on the message thread making and showing the viewer.
constexpr double viewerMakingBudgetMs = 100.0;

struct HostileViewCase
{
    const char* name;
    juce::MemoryBlock bytes;
    int frames;
};

class WaveformViewerHostileAudio : public testing_support::FirstPadViewTest {};

TEST_F (WaveformViewerHostileAudio, ShowsAtOnceWhatThePadHolds)
{
    using namespace hostile_audio;
    const HostileViewCase cases[] = {
        { "Claims64.aif", aiffWithCommAfterSound (64), 32 },
        { "Claims8.aif", aiffWithCommAfterSound (8), 256 },
        { "Claims2.aif", aiffWithCommAfterSound (2), 1024 },
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("hostile-views");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        folder.createDirectory();
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());

        SamplerViewRig::loadAndWait (player, file);
        ASSERT_EQ (player.getClipLength(), c.frames);

        hostile_files::resetPeakResident();
        const auto residentKb = hostile_files::statusKb ("VmRSS");
        std::unique_ptr<WaveformViewer> viewer;
        std::unique_ptr<testing_support::ShownView> shown;
        double makingCpuMs = 0.0, makingWallMs = 0.0;

        runOnMessageThread ([&]
                            {
                                testing_support::installStyleSheet();
                                const auto cpuBefore = hostile_files::threadCpuMs();
                                const auto wallBefore = juce::Time::getMillisecondCounterHiRes();

                                viewer = std::make_unique<WaveformViewer> (&player);
                                viewer->setSize (385, 120);
                                shown = std::make_unique<testing_support::ShownView> (*viewer, juce::Rectangle<int> (100, 100, 385, 120));
                                viewer->updateFromPlayer();

                                makingCpuMs = hostile_files::threadCpuMs() - cpuBefore;
                                makingWallMs = juce::Time::getMillisecondCounterHiRes() - wallBefore;
                            });

        std::cout << c.name << ": the viewer made and shown in " << juce::String (makingWallMs, 1) << " ms, "
                  << juce::String (makingCpuMs, 1) << " ms of the message thread's processor time\n";
        EXPECT_LT (makingCpuMs, sanitizerScaled (viewerMakingBudgetMs));

        // The overview's thumbnail ends up holding the pad's length, and no more.
        double overviewSeconds = 0.0;
        EXPECT_TRUE (testing_support::waitFor ([&]
                                               {
                                                   bool done = false;
                                                   runOnMessageThread ([&]
                                                                       {
                                                                           auto& thumbnail = *viewer->overview->thumbnail;
                                                                           overviewSeconds = thumbnail.getTotalLength();
                                                                           done = overviewSeconds > 0.0 && thumbnail.isFullyLoaded();
                                                                       });
                                                   return done;
                                               },
                                               sanitizerScaled (5000)));
        EXPECT_NEAR (overviewSeconds, c.frames / 44100.0, 1.0e-6);
        EXPECT_LT (hostile_files::statusKb ("VmHWM") - residentKb, 50 * 1024);

        runOnMessageThread ([&]
                            {
                                if (c.frames == 32)
                                {
                                    const auto snapshot = testing_support::writeSnapshot (*viewer, "WaveformViewerAiffClaiming64Channels");
                                    EXPECT_TRUE (snapshot.existsAsFile());
                                }

                                shown.reset();
                                viewer.reset();
                            });
    }
}
} // namespace
