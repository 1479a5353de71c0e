// Cases that need a display of their own: each has its own ctest entry that
// starts its own X server (tests/ui/Look.cmake); under the suite's they skip.
#include "ui/editor/AP_Editor.h"

#include "ui/editor/EditorStage.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::runOnMessageThread;
using testing_support::WhiteView;

namespace
{
using AP_EditorOwnDisplay = testing_support::EditorStageTest;

// The primary display's width as the server has it, whatever scale is set.
int apEditorScreenNativeWidth()
{
    auto& desktop = juce::Desktop::getInstance();
    return juce::roundToInt ((float) desktop.getDisplays().getPrimaryDisplay()->totalArea.getWidth()
                             * desktop.getGlobalScaleFactor());
}

TEST_F (AP_EditorOwnDisplay, ScaleOfA1024WideScreenHoldsForTheNextEditor)
{
    ASSERT_TRUE (runOnMessageThread ([this]
    {
        if (apEditorScreenNativeWidth() != 1024)
            GTEST_SKIP() << "needs a 1024-wide screen";

        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (i);
            AP_Editor editor (new WhiteView (viewWidth, viewHeight), proc.get());
            EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 0.8f);
        }

        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }));
}
} // namespace
