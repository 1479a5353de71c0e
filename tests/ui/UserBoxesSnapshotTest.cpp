// Snapshots of the user card at the save panel's 292 × 100 with one's own record,
// and of the picture box while nobody is shown (the person icon).
#include "ui/Snapshot.h"

#include "account/UserImageBox.h"
#include "account/UserInfoBox.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StandInServer.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
// The view in a settings window on an overlay, where its palette comes from.
juce::File userBoxesSnapshot (const std::function<juce::Component*()>& make, const juce::String& name)
{
    juce::File file;
    std::shared_ptr<MySharedData> shared;
    juce::Component::SafePointer<SettingsWindow> window;

    // make runs here, after the shared data exists, so it may fill in user data and create
    // components on the message thread.
    runOnMessageThread ([&]
    {
        shared = MySharedData::getInstance();
        window = new SettingsWindow ("User", make());
        new Screen (window.getComponent());
    });

    // There is no condition to poll for, so a fixed wait lets timers and pending messages run
    // before the picture is taken.
    letTimersRun (300);

    runOnMessageThread ([&]
    {
        file = writeSnapshot (*window, name);
        Screen::deleteAllScreens();
        // Clears the email and id a test may have set, so they don't reach a later test in the
        // same process; it needs the shared data still held.
        shared->clearUserData();
        shared.reset();
    });
    return file;
}
} // namespace

TEST (Snapshot, UserInfoBoxOwnCard)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    // Replies are in place before the view is made, so a request it sends at once finds an answer.
    storeReplies::installDefaults (server);

    const auto file = userBoxesSnapshot ([]
    {
        // A ValueTree copy refers to the same data, so these properties land in the shared user
        // data.
        auto user = MySharedData::getInstance()->userData;
        user.setProperty ("email", "a@example.invalid", nullptr);
        // Equal to the record's userId below, 42 and 42, which makes the card the user's own.
        user.setProperty ("id", 42, nullptr);

        auto* box = new UserInfoBox();
        juce::ValueTree record ("response");
        record.setProperty ("userId", 42, nullptr);
        record.setProperty ("name", "Ann Example", nullptr);
        record.setProperty ("headline", "Drums at dawn", nullptr);
        record.setProperty ("url", "ann.example", nullptr);
        box->setUserInfo (record);
        box->setSize (292, 100);
        return box;
    }, "user-info-box");

    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}

TEST (Snapshot, UserImageBoxPersonIcon)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    storeReplies::installDefaults (server);

    const auto file = userBoxesSnapshot ([]
    {
        auto* box = new UserImageBox();
        // No user has the id -1, so the box shows the person icon instead of a picture.
        box->setUserId (-1);
        box->setSize (100, 100);
        return box;
    }, "user-image-box-person");

    // Stops here if no file was written, as there would be no image to load and examine.
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));
}
