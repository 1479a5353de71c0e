// A snapshot of every internal effect's editor, at its own size (or the one its traits give),
// with the effect running behind it: effect-<name>.png. An effect joins once
// its createUI makes an editor.
#include "ui/Snapshot.h"

#include "effects/EffectHarness.h"
#include "support/ShownView.h"
#include "ui/look/StyleSheet.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

class EffectEditors : public ::testing::TestWithParam<SuiteEffect>
{
};

// The editor on the palette's background, as a rack row shows it: what it
// leaves unpainted does not come out transparent.
struct EffectEditorBackdrop : juce::Component
{
    explicit EffectEditorBackdrop (juce::Component& editor)
    {
        setSize (editor.getWidth(), editor.getHeight());
        addAndMakeVisible (editor);
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (StyleSheet::backgroundColorId)); }
};

TEST_P (EffectEditors, Editor)
{
    const auto kind = GetParam();

    if (! isMadeYet (kind))
        GTEST_SKIP() << "factory row " << kind.code << " makes nothing yet";

    FactoryEffect effect (kind);
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<EffectEditorBackdrop> backdrop;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            editor = makeEditor (*effect);

                            if (editor != nullptr)
                            {
                                // An editor that sets no size of its own gets the one its traits give.
                                if (const auto traits = effectTraits (kind.code); traits.editorHasNoOwnSize)
                                    editor->setSize (traits.editorBounds.getWidth(), traits.editorBounds.getHeight());

                                backdrop = std::make_unique<EffectEditorBackdrop> (*editor);
                                shown = std::make_unique<ShownView> (*backdrop, backdrop->getBounds() + juce::Point<int> (50, 50));
                            }
                        });

    if (editor == nullptr)
        GTEST_SKIP() << "createUI makes no editor yet";

    // Still running when the picture is taken, as in a rack.
    RenderingThread rendering (*effect);
    letTimersRun (500);

    runOnMessageThread ([&]
                        {
                            EXPECT_EQ (editor->getBounds(), backdrop->getLocalBounds());
                            const auto file = writeSnapshot (*backdrop, "effect-" + juce::String (kind.name));
                            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
                            shown.reset();
                            editor.reset();
                            backdrop.reset();
                        });
}

std::string effectEditorCaseName (const ::testing::TestParamInfo<SuiteEffect>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P (Snapshot, EffectEditors, ::testing::ValuesIn (suiteEffects()), effectEditorCaseName);
} // namespace
