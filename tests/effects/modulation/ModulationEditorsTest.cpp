// The layouts of the flanger, chorus and vibrato editors, each made by its
// effect's createUI at its own size.
#include "effects/modulation/ChorusProcessor.h"
#include "effects/modulation/ChorusUI.h"
#include "effects/modulation/FlangerProcessor.h"
#include "effects/modulation/FlangerUI.h"
#include "effects/modulation/VibratoProcessor.h"
#include "effects/modulation/VibratoUI.h"
#include "plugin/MySharedData.h"

#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using testing_support::runOnMessageThread;

namespace
{
using Bounds = juce::Rectangle<int>;

// Each side may be off by one pixel, so an expected 62 accepts 61 to 63, which leaves room for
// rounding where a size does not divide evenly, such as 250 / 4 = 62.5. EXPECT rather than ASSERT
// lets one call report several wrong sides, each with the actual rectangle.
void expectBounds (const juce::Component& c, Bounds expected, const char* what)
{
    const auto b = c.getBounds();
    EXPECT_LE (std::abs (b.getX() - expected.getX()), 1) << what << ": " << b.toString();
    EXPECT_LE (std::abs (b.getY() - expected.getY()), 1) << what << ": " << b.toString();
    EXPECT_LE (std::abs (b.getWidth() - expected.getWidth()), 1) << what << ": " << b.toString();
    EXPECT_LE (std::abs (b.getHeight() - expected.getHeight()), 1) << what << ": " << b.toString();
}

// Builds the effect and its editor on the message thread and hands both to check, which must not
// keep the references because both die before the lambda returns. Effect and Editor have to be
// named at the call, since a lambda argument cannot deduce them through std::function.
template <typename Effect, typename Editor>
void withEditor (const std::function<void (Effect&, Editor&)>& check)
{
    ASSERT_TRUE (runOnMessageThread ([&]
    {
        MySharedData::ensureStyleSheet();
        auto effect = std::make_unique<Effect>();
        // createUI returns a plain pointer, and this unique_ptr takes ownership of it. It is
        // declared after effect, so an early return also destroys the editor before the effect it
        // was made from.
        std::unique_ptr<juce::Component> ui (effect->createUI());
        auto* editor = dynamic_cast<Editor*> (ui.get());
        // A failed ASSERT here leaves the lambda alone, which is enough to keep check from getting
        // a null editor.
        ASSERT_NE (editor, nullptr);
        check (*effect, *editor);
        ui.reset(); // the editor goes first, then its effect
    }));
}

TEST (ModulationEditors, FlangerLayoutAndTooltip)
{
    withEditor<FlangerProcessor, FlangerUI> ([] (FlangerProcessor& f, FlangerUI& ui)
    {
        EXPECT_EQ (ui.getLocalBounds(), Bounds (0, 0, 400, 250));
        EXPECT_EQ (ui.getTooltip(), "Flanger\nA flanger creates a subtle audio doubling effect.  We use stereo spreading and feedback to heighten the effect.");
        // The lines below dereference sliders by parameter index, so a wrong count ends the check
        // here.
        ASSERT_EQ (ui.sliders.size(), f.getParameterCount());

        // Across, 20 + 175 + 10 + 20 + 175 makes 400, with the 10 as the gap before Spread. Down,
        // 20 + 5 + 205 + 20 makes 250.
        expectBounds (*ui.sliders[FlangerProcessor::warpIndex], { 20, 0, 175, 20 }, "Warp");
        expectBounds (*ui.sliders[FlangerProcessor::mixIndex], { 225, 0, 175, 20 }, "Mix");
        expectBounds (*ui.sliders[FlangerProcessor::depthIndex], { 0, 25, 20, 205 }, "Depth");
        expectBounds (ui.graph, { 20, 25, 175, 205 }, "graph");
        expectBounds (*ui.sliders[FlangerProcessor::freqIndex], { 20, 230, 175, 20 }, "Freq");
        expectBounds (*ui.sliders[FlangerProcessor::spreadIndex], { 205, 25, 20, 205 }, "Spread");
        expectBounds (ui.goniometer, { 225, 25, 175, 205 }, "goniometer");
        expectBounds (*ui.sliders[FlangerProcessor::feedbackIndex], { 225, 230, 175, 20 }, "Feedback");

        for (int i = 0; i < ui.sliders.size(); ++i)
            EXPECT_EQ (ui.sliders[i]->getName(), f.getParameterById (i)->getName (100));

        // Pointers are compared, so the graph must hold the effect's own parameter objects and not
        // others with equal values.
        EXPECT_EQ (ui.graph.xParam, f.getParameterById (FlangerProcessor::freqIndex));
        EXPECT_EQ (ui.graph.yParam, f.getParameterById (FlangerProcessor::depthIndex));
    });
}

TEST (ModulationEditors, ChorusLayout)
{
    withEditor<ChorusProcessor, ChorusUI> ([] (ChorusProcessor& f, ChorusUI& ui)
    {
        EXPECT_EQ (ui.getLocalBounds(), Bounds (0, 0, 250, 150));
        ASSERT_EQ (ui.sliders.size(), f.getParameterCount());

        expectBounds (ui.graph, { 0, 0, 250, 75 }, "graph");

        // Four sliders of 62 end at 248 of 250. They start at 71 while the graph ends at 75, so
        // the two overlap by four pixels.
        for (int i = 0; i < 4; ++i)
            expectBounds (*ui.sliders[i], { 62 * i, 71, 62, 71 }, "slider");

        EXPECT_FALSE (ui.sliders[ChorusProcessor::stereoIndex]->isVisible()) << "\"Stereo\" has no place";
        EXPECT_FALSE (ui.isTimerRunning());
    });
}

TEST (ModulationEditors, VibratoLayout)
{
    withEditor<VibratoProcessor, VibratoUI> ([] (VibratoProcessor& f, VibratoUI& ui)
    {
        EXPECT_EQ (ui.getLocalBounds(), Bounds (0, 0, 250, 150));
        ASSERT_EQ (ui.sliders.size(), f.getParameterCount());

        // The flanger's arrangement with 100 in place of 175 across and 105 in place of 205 down:
        // 20 + 100 + 10 + 20 + 100 makes 250, and 20 + 5 + 105 + 20 makes 150.
        expectBounds (*ui.sliders[VibratoProcessor::skewIndex], { 20, 0, 100, 20 }, "Skew");
        expectBounds (*ui.sliders[VibratoProcessor::mixIndex], { 150, 0, 100, 20 }, "Mix");
        expectBounds (*ui.sliders[VibratoProcessor::depthIndex], { 0, 25, 20, 105 }, "Depth");
        expectBounds (ui.graph, { 20, 25, 100, 105 }, "graph");
        expectBounds (*ui.sliders[VibratoProcessor::freqIndex], { 20, 130, 100, 20 }, "Freq");
        expectBounds (*ui.sliders[VibratoProcessor::spreadIndex], { 130, 25, 20, 105 }, "Spread");
        expectBounds (ui.goniometer, { 150, 25, 100, 105 }, "goniometer");
        expectBounds (*ui.sliders[VibratoProcessor::feedbackIndex], { 150, 130, 100, 20 }, "Feedback");
    });
}
} // namespace
