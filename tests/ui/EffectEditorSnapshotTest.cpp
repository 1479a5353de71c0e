// A snapshot of every internal effect's editor, at the size its traits give,
// with the effect running behind it: effect-<name>.png. An effect joins once
// its createUI makes an editor.
#include "ui/Snapshot.h"

#include "effects/EffectHarness.h"
#include "support/ShownView.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

class EffectEditors : public ::testing::TestWithParam<SuiteEffect>
{
};

TEST_P (EffectEditors, Editor)
{
    const auto kind = GetParam();

    if (! isMadeYet (kind))
        GTEST_SKIP() << "factory row " << kind.code << " makes nothing yet";

    FactoryEffect effect (kind);
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<ShownView> shown;

    runOnMessageThread ([&]
                        {
                            MySharedData::ensureStyleSheet();
                            editor = makeEditor (*effect);

                            if (editor != nullptr)
                                shown = std::make_unique<ShownView> (*editor, juce::Rectangle<int> (50, 50, editor->getWidth(), editor->getHeight()));
                        });

    if (editor == nullptr)
        GTEST_SKIP() << "createUI makes no editor yet";

    renderWhileTimersRun (*effect, 500);

    runOnMessageThread ([&]
                        {
                            const auto file = writeSnapshot (*editor, "effect-" + juce::String (kind.name));
                            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
                            EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file))) << file.getFullPathName();
                            shown.reset();
                            editor.reset();
                        });
}

std::string effectEditorCaseName (const ::testing::TestParamInfo<SuiteEffect>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P (Snapshot, EffectEditors, ::testing::ValuesIn (suiteEffects()), effectEditorCaseName);
} // namespace
