// Snapshots of the news page with three cards (as the hub's "NEWS" page shows it)
// and of the user strip of a logged-in user at 300 x 60.
#include "ui/Snapshot.h"

#include "account/NewsList.h"
#include "account/UserLayoutStrip.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "ui/editor/Screen.h"
#include "ui/look/SettingsWindow.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StandInServer.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
juce::MemoryBlock newsSnapPicture (juce::Colour from, juce::Colour to)
{
    juce::Image picture (juce::Image::RGB, 120, 120, true);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (from, 0, 0, to, 120, 120, false));
    g.fillAll();
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream (picture, stream);
    return stream.getMemoryBlock();
}

// A view in a settings window on an overlay, for the palette a user sees.
template <typename View>
juce::File newsSnapWrite (View& view, const juce::String& name, juce::Component::SafePointer<SettingsWindow>& window)
{
    // Filled inside the lambda and returned after it, so this relies on runOnMessageThread coming
    // back only once the lambda has run. The window must still exist, since the safe pointer is
    // dereferenced unchecked.
    juce::File file;
    runOnMessageThread ([&]
    {
        view.createComponentSnapshot (view.getLocalBounds());
        file = writeSnapshot (*window, name);
    });
    return file;
}
} // namespace

TEST (Snapshot, NewsListWithThreeCards)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());
    // Entries need absolute addresses, and the root comes from the running server, so it is joined
    // on here rather than written into the JSON.
    const auto link = [&] (const char* path) { return server.getRoot() + path; };
    server.setReply ("/media/n1.png", StandInReply::bytes (newsSnapPicture (juce::Colours::darkblue, juce::Colours::orange), "image/png"));
    server.setReply ("/media/n2.png", StandInReply::bytes (newsSnapPicture (juce::Colours::darkgreen, juce::Colours::yellow), "image/png"));
    // The cards differ on purpose: the second has neither picture nor action, the third has an
    // overlong headline.
    server.setReply ("/marketing/get_news/", StandInReply::json (
        "[{\"headline\":\"New pack: Brushed Kits\",\"body\":\"Twelve kits played with brushes, ready for the pads. Free this week for every account.\","
        "\"news_image\":\"" + link ("/media/n1.png") + "\",\"action\":\"Download\",\"action_url\":\"" + link ("/media/p.zip") + "\"},"
        "{\"headline\":\"Version 8.3\",\"body\":\"Faster matching of hits and a new look for the result table.\",\"news_image\":\"\",\"action\":\"\",\"action_url\":\"\"},"
        "{\"headline\":\"Live session tips with a headline far too long to fit on one card\",\"body\":\"How to keep the beat steady when the drummer speeds up.\","
        "\"news_image\":\"" + link ("/media/n2.png") + "\",\"action\":\"Read\",\"action_url\":\"https://example.invalid/tips\"}]"));

    std::shared_ptr<MySharedData> shared;
    NewsList* list = nullptr;
    // Becomes null by itself once the window is deleted, unlike the raw list pointer above.
    juce::Component::SafePointer<SettingsWindow> window;

    runOnMessageThread ([&]
    {
        shared = MySharedData::getInstance();
        list = new NewsList();
        list->setSize (380, 470);
        window = new SettingsWindow ("News", list);
        new Screen (window.getComponent());
    });

    ASSERT_TRUE (waitFor ([&]
    {
        bool ready = false;
        runOnMessageThread ([&]
        {
            // The count is tested first, so cards 0 and 2 are touched only when three exist. Width
            // 120 is that of the served pictures; card 1 has none to wait for.
            ready = list->getNumItems() == 3 && list->getItem (0)->getImageBox().getImage().getWidth() == 120
                    && list->getItem (2)->getImageBox().getImage().getWidth() == 120;
        });
        return ready;
    }, 10000));

    const auto file = newsSnapWrite (*list, "NewsList", window);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));

    runOnMessageThread ([&]
    {
        // Screens go while the shared data is still held, so the views never outlive this
        // reference to it.
        Screen::deleteAllScreens();
        shared.reset();
    });
}

TEST (Snapshot, UserLayoutStripLoggedIn)
{
    StandInServer server;
    ScopedServiceRoot root (server.getRoot());

    std::shared_ptr<MySharedData> shared;
    UserLayoutStrip* strip = nullptr;
    juce::Component::SafePointer<SettingsWindow> window;

    runOnMessageThread ([&]
    {
        shared = MySharedData::getInstance();
        // A reference, so the properties land in the shared object itself, and they are there
        // before the strip is constructed.
        auto& user = shared->userData;
        user.setProperty ("email", "bo@example.invalid", nullptr);
        user.setProperty ("name", "Bo Lindqvist", nullptr);
        user.setProperty ("balance", 12.75, nullptr);
        user.setProperty ("id", 7, nullptr);

        strip = new UserLayoutStrip();
        strip->setSize (300, 60);
        window = new SettingsWindow ("User", strip);
        new Screen (window.getComponent());
    });
    letTimersRun (300);

    const auto file = newsSnapWrite (*strip, "UserLayoutStrip", window);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (hasDetail (juce::ImageFileFormat::loadFrom (file)));

    runOnMessageThread ([&]
    {
        Screen::deleteAllScreens();
        // The instance is shared, so any other holder would still see this user if the properties
        // stayed.
        shared->userData.removeAllProperties (nullptr);
        shared.reset();
    });
}
