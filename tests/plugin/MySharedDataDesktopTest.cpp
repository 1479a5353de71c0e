// Inside a host the processors leave the framework's desktop alone until an
// editor is made (the desktop connects to the display): building the shared
// data and a processor keeps the default look-and-feel as it is, the palette
// and icons they take come from a style sheet of their own, and that very sheet
// becomes the default when the editor comes.
#include "plugin/SharedDataFixture.h"

#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "support/LoadedAsVst3.h"
#include "ui/look/StyleSheet.h"

using namespace testing_support;

TEST_F (SharedDataTest, InsideAHostTheEditorInstallsTheStyleSheetTheProcessorsTookTheirLookFrom)
{
    const LoadedAsVst3 plugIn;
    juce::LookAndFeel_V4 plain;
    runOnMessageThread ([&] { juce::LookAndFeel::setDefaultLookAndFeel (&plain); });

    auto shared = makeShared();
    MessageThreadOwned<KettlerunProc> proc;
    drainMessageQueue();

    StyleSheet* sheet = nullptr;
    juce::LookAndFeel* before = nullptr;
    juce::LookAndFeel* after = nullptr;
    juce::Colour yellow;
    bool display = false;

    runOnMessageThread ([&]
                        {
                            before = &juce::LookAndFeel::getDefaultLookAndFeel();
                            sheet = MySharedData::findStyleSheet();
                            yellow = MySharedData::findStyleSheetColour (StyleSheet::yellowColorId, {});
                            display = MySharedData::openDesktopForEditor();
                            after = &juce::LookAndFeel::getDefaultLookAndFeel();
                        });

    EXPECT_EQ (before, &plain);
    ASSERT_NE (sheet, nullptr);
    EXPECT_EQ (yellow, juce::Colour (0xffffff00));
    EXPECT_TRUE (display);
    EXPECT_EQ (after, sheet);

    runOnMessageThread ([] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); });
}
