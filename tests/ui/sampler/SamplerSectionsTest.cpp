// The sample player's panels as its effects host makes them for the controls container.
#include "sampler/SamplePlayer.h"
#include "sampler/SamplePlayerEffectsHost.h"
#include "ui/sampler/SamplerViewStage.h"

#include <gtest/gtest.h>

// Asks the first pad's effects host for three panels by section number. The sizes are those the
// panels have when made, as the test sets none.
TEST (SamplerSections, TheHostMakesEachPanelByItsSectionAtItsSize)
{
    testing_support::RunningKettlerun kettle;

    ASSERT_TRUE (testing_support::runOnMessageThread ([&]
    {
        testing_support::installStyleSheet();
        auto* host = kettle.proc->players[0]->getEffectsHost();
        ASSERT_NE (host, nullptr);

        const struct
        {
            int section;
            const char* name;
            int width, height;
        } cases[] = { { 2, "Tempo & Key", 180, 150 },
                      { 3, "Sampler Cues", 350, 150 },
                      { 4, "Loop Roll", 350, 200 } };

        for (const auto& c : cases)
        {
            // The caller owns each panel, and it is deleted before the next is made.
            std::unique_ptr<juce::Component> panel (host->createSectionComponent (c.section));
            ASSERT_NE (panel, nullptr) << c.section;
            EXPECT_EQ (panel->getName(), c.name);
            EXPECT_EQ (panel->getWidth(), c.width) << c.name;
            EXPECT_EQ (panel->getHeight(), c.height) << c.name;
        }

        // A number below the range must give null, so callers have to check the result before
        // using it.
        EXPECT_EQ (host->createSectionComponent (-1), nullptr);
    }));
}
