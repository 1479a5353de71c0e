/*
 * Checks the Zestvane editor: which parameter each control is bound to, where the controls sit,
 * and that it draws when hosted. Two tests open it in an EffectEditorWindow, while the layout test
 * creates it bare and only resizes it. Component work runs on the message thread through
 * runOnMessageThread, and effects are declared before the windows that show them, so they outlive
 * them.
 */
#include "effects/EffectHarness.h"
#include "effects/dynamics/DynamicsCurveGraph.h"
#include "effects/dynamics/EffectEditorWindow.h"
#include "effects/time/ZestvaneProcessor.h"
#include "effects/time/ZestvaneProcessorUI.h"
#include "plugin/MySharedData.h"
#include "ui/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;
using Rect = juce::Rectangle<int>;

// Throws std::bad_cast if the factory returned another type, so the tests need no null check.
ZestvaneProcessor& zestvaneIn (FactoryEffect& e)
{
    return dynamic_cast<ZestvaneProcessor&> (*e);
}

TEST (ZestvaneProcessorUI, BindsAControlToEveryParameterAndShowsOnlyItsColumnBesideTheEqualiser)
{
    FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode);
    auto& zv = zestvaneIn (effect);
    EffectEditorWindow<ZestvaneProcessorUI> window (zv);

    // An ASSERT inside this lambda leaves only the lambda, not the test, so everything that
    // depends on window.view stays within it.
    runOnMessageThread ([&]
                        {
                            ASSERT_NE (window.view, nullptr);
                            auto& ui = *window.view;
                            EXPECT_EQ (ui.getLocalBounds(), Rect (0, 0, 670, 280));
                            ASSERT_EQ (ui.sliders.size(), 36);

                            // A slider's position in the array is its parameter index, which the
                            // bounds checks below rely on when they look up qIndex and mixIndex.
                            for (int i = 0; i < 36; ++i)
                            {
                                EXPECT_EQ (ui.sliders[i]->getMidiParam(), zv.getParameterById (i)) << i;
                                EXPECT_TRUE (ui.sliders[i]->forceKnob) << i;
                            }

                            // Limit and Filter thus have two controls each, the button seen here
                            // and the slider at the same index, which stays out of sight.
                            EXPECT_EQ (ui.limitButton->getMidiParam(), &zv.param (ZestvaneProcessor::limitIndex));
                            EXPECT_EQ (ui.filterButton->getMidiParam(), &zv.param (ZestvaneProcessor::filterIndex));

                            ASSERT_NE (ui.equaliserEditor, nullptr);
                            EXPECT_EQ (ui.equaliserEditor->getBounds(), Rect (0, 4, 612, 276));
                            EXPECT_EQ (ui.limitButton->getBounds(), Rect (616, 4, 50, 22));
                            EXPECT_EQ (ui.filterButton->getBounds(), Rect (616, 26, 50, 22));
                            EXPECT_EQ (ui.sliders[ZestvaneProcessor::qIndex]->getBounds(), Rect (616, 52, 50, 110));
                            EXPECT_EQ (ui.sliders[ZestvaneProcessor::mixIndex]->getBounds(), Rect (616, 166, 50, 110));

                            // The element type is spelled out because the list mixes pointers to
                            // different component classes. isShowing also requires every parent to
                            // be visible, so it is stricter than isVisible.
                            for (auto* shown : std::initializer_list<juce::Component*> { ui.equaliserEditor.get(), ui.limitButton.get(),
                                                                                         ui.filterButton.get(),
                                                                                         ui.sliders[ZestvaneProcessor::qIndex],
                                                                                         ui.sliders[ZestvaneProcessor::mixIndex] })
                                EXPECT_TRUE (shown->isShowing()) << shown->getBounds().toString();

                            // Unseen: the curve view never gets bounds, the other sliders are hidden.
                            ASSERT_NE (ui.curveGraph, nullptr);
                            EXPECT_TRUE (ui.curveGraph->getBounds().isEmpty());

                            // A slider passes if it is either not showing or has empty bounds,
                            // since both keep it off the screen.
                            for (int i = 0; i < 36; ++i)
                                if (i != ZestvaneProcessor::qIndex && i != ZestvaneProcessor::mixIndex)
                                    EXPECT_FALSE (ui.sliders[i]->isShowing() && ! ui.sliders[i]->getBounds().isEmpty()) << i;

                            // The switches sit over the sliders.
                            EXPECT_GT (ui.getIndexOfChildComponent (ui.limitButton.get()), ui.getIndexOfChildComponent (ui.equaliserEditor.get()));
                        });
}

TEST (ZestvaneProcessorUI, ItsColumnFollowsTheRightEdgeAtAnySize)
{
    // An editor size and the bounds expected for it.
    struct Case
    {
        int w, h;
        Rect equaliser, limit, filter, q, mix;
    };

    // The column is 50 wide with a margin of 4, so it starts at w - 54, and the equaliser ends 4
    // before it. Q and Mix share the height from 52 to h - 4 with a gap of 4: for 280 that is (276
    // - 52 - 4) / 2 = 110 each. At 101 the half is 20.5 and rounds down to 20, leaving one pixel
    // unused at the bottom.
    const Case cases[] = {
        { 670, 280, { 0, 4, 612, 276 }, { 616, 4, 50, 22 }, { 616, 26, 50, 22 }, { 616, 52, 50, 110 }, { 616, 166, 50, 110 } },
        { 800, 400, { 0, 4, 742, 396 }, { 746, 4, 50, 22 }, { 746, 26, 50, 22 }, { 746, 52, 50, 170 }, { 746, 226, 50, 170 } },
        { 500, 101, { 0, 4, 442, 97 }, { 446, 4, 50, 22 }, { 446, 26, 50, 22 }, { 446, 52, 50, 20 }, { 446, 76, 50, 20 } },
    };

    FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode);
    auto& zv = zestvaneIn (effect);

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            // The caller owns what createUI returns. The editor lives and dies
                            // inside this lambda, so it is destroyed on the message thread and
                            // before its effect.
                            std::unique_ptr<ZestvaneProcessorUI> ui (dynamic_cast<ZestvaneProcessorUI*> (zv.createUI()));
                            ASSERT_NE (ui, nullptr);

                            for (const auto& c : cases)
                            {
                                SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
                                // Each size differs from the one before, so every step makes the
                                // component lay itself out again. No window is needed to read
                                // bounds.
                                ui->setSize (c.w, c.h);
                                EXPECT_EQ (ui->equaliserEditor->getBounds(), c.equaliser);
                                EXPECT_EQ (ui->limitButton->getBounds(), c.limit);
                                EXPECT_EQ (ui->filterButton->getBounds(), c.filter);
                                EXPECT_EQ (ui->sliders[ZestvaneProcessor::qIndex]->getBounds(), c.q);
                                EXPECT_EQ (ui->sliders[ZestvaneProcessor::mixIndex]->getBounds(), c.mix);
                            }
                        });
}

TEST (Snapshot, ZestvaneEditorWithLimitOnAndMovedBands)
{
    FactoryEffect effect (ZestvaneProcessor::zestvaneTypeCode);
    auto& zv = zestvaneIn (effect);

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            zv.enabledParam.setPlainValue (1.0f);
                            zv.param (ZestvaneProcessor::limitIndex).setPlainValue (1.0f);

                            // A sine across the bands gives a mix of raised and lowered values
                            // within -9 to 9: band 0 is 0, band 4 about 9 and band 12 about -9.
                            for (int band = 0; band < GraphicEQProcessor::bandCount; ++band)
                                zv.param (ZestvaneProcessor::firstBandIndex + band)
                                    .setPlainValue (9.0f * (float) std::sin (0.4 * band));
                        });

    // Shown as a host opens it, while it runs.
    EffectEditorWindow<ZestvaneProcessorUI> window (zv);
    // Declared last, so it is destroyed first, before the window and the effect it works on.
    RenderingThread audio (zv);
    // Gives the editor's timers time to react to the running audio before the picture is taken.
    letTimersRun (800);

    juce::File file;
    // If the view is missing, file stays empty, no image can be loaded from it, and the validity
    // check below ends the test.
    runOnMessageThread ([&]
                        {
                            ASSERT_NE (window.view, nullptr);
                            file = writeSnapshot (*window.view, "zestvane-editor");
                        });

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    // The picture has one pixel per unit of the editor's default size. Size alone would also fit a
    // blank picture, hence the check for detail after it.
    EXPECT_EQ (image.getWidth(), 670);
    EXPECT_EQ (image.getHeight(), 280);
    EXPECT_TRUE (hasDetail (image));
}
} // namespace
