// Pop-up messages inside a host: until the plug-in has made an editor they go
// to the log and wait for the first editor, since a window would connect to the
// display (a render without one must not depend on an X server); from the first
// editor on they show.
#include "core/DisplayMessage.h"
#include "plugin/MySharedData.h"

#include "support/LoadedAsVst3.h"
#include "support/LogCapture.h"
#include "support/ShownMessages.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testing_support;

TEST (DisplayMessageInsideAHost, BeforeAnyEditorMessagesGoToTheLogAndFromTheFirstOnTheyShow)
{
    const auto shared = MySharedData::getInstance();
    const LoadedAsVst3 plugIn;
    LogCapture log;
    const auto shownBefore = shownPopUpCount();

    runOnMessageThread ([] { showDisplayMessage ("Install Failed"); });
    std::thread ([] { showDisplayMessage ("Purchase Failed!"); }).join();
    drainMessageQueue();
    runOnMessageThread ([] { showDisplayMessage ("Install Failed"); });

    EXPECT_TRUE (waitFor ([&] { return log.all().contains ("Message: Purchase Failed!"); })) << log.all();
    EXPECT_TRUE (log.all().contains ("Message: Install Failed")) << log.all();
    EXPECT_EQ (shownPopUpCount(), shownBefore);

    // Held for the first editor on screen, each text once (AP_EditorNotices shows them).
    EXPECT_EQ (shared->takeEditorNotices(), juce::StringArray ({ "Install Failed", "Purchase Failed!" }));

    bool display = false;
    runOnMessageThread ([&] { display = MySharedData::openDesktopForEditor(); });
    ASSERT_TRUE (display);

    runOnMessageThread ([] { showDisplayMessage ("Preset Saved"); });
    EXPECT_TRUE (popUpShows ("Preset Saved"));
    EXPECT_FALSE (log.all().contains ("Preset Saved"));
}
