// The account boxes as the plug-in shows them: a live main processor, the user
// tree of the shared data, and a stand-in service whose user records come by field.
#pragma once

#include "account/UserImageBox.h"
#include "core/TestProcessor.h"
#include "engine/KettlerunProc.h"
#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"
#include "web/support/StoreReplies.h"

#include <gtest/gtest.h>

namespace testing_support
{
// A square picture of one colour, as the stand-in serves it.
inline juce::MemoryBlock userBoxesPictureBytes (juce::Colour colour, juce::ImageFileFormat&& format)
{
    juce::Image picture (juce::Image::RGB, 24, 24, false);
    picture.clear (picture.getBounds(), colour);
    juce::MemoryOutputStream out;
    format.writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

// The colour in the middle of a picture, within a JPEG's tolerance.
inline bool userBoxesLooksLike (const juce::Image& picture, juce::Colour colour)
{
    if (! picture.isValid())
        return false;

    const auto c = picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() / 2);
    return std::abs (c.getRed() - colour.getRed()) < 40 && std::abs (c.getGreen() - colour.getGreen()) < 40
           && std::abs (c.getBlue() - colour.getBlue()) < 40;
}

// Writes picture to file in format, over what was there.
inline juce::File userImageBoxWrite (const juce::File& file, const juce::Image& picture, juce::ImageFileFormat&& format)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    format.writeImageToStream (picture, out);
    return file;
}

// Hands file to the box as the file chooser's callback does, and waits until the
// choice is stored (or refused), which happens on a thread of its own. Off the
// message thread.
inline bool userImageBoxChoose (UserImageBox& box, const juce::File& file, int timeoutMs)
{
    runOnMessageThread ([&] { box.applyChosenImage (file); });
    return waitFor ([&]
    {
        bool storing = true;
        runOnMessageThread ([&] { storing = box.isStoringPicture(); });
        return ! storing;
    }, timeoutMs);
}

class UserBoxesTest : public ::testing::Test
{
protected:
    static constexpr const char* email = "a@example.invalid";

    void SetUp() override
    {
        storeReplies::installDefaults (server);
        const auto root = server.getRoot();

        // A record by e-mail is the logged-in user's own; by id, user 7 has a picture.
        server.setHandler (storePaths::getUserInfo, [root] (const RecordedRequest& r)
        {
            if (r.field ("user_id") == "7")
                return StandInReply::json ("{\"userId\":7,\"name\":\"Bo\",\"headline\":\"Hi\",\"profile_image\":\"" + root + "/media/u7.jpg\"}");
            if (r.field ("user_id") == "8")
                return StandInReply::json ("{\"userId\":8,\"name\":\"Cy\",\"profile_image\":\"" + root + "/media/u8.jpg\"}");
            if (r.field ("user_id") == "42")
                return StandInReply::json ("{\"userId\":42,\"name\":\"Ann\",\"headline\":\"Hey\",\"url\":\"u.example\"}");
            if (r.fieldNames.contains ("user_email"))
                return StandInReply::json ("{\"userId\":42,\"name\":\"\"}");
            return StandInReply::json ("{}");
        });
        server.setReply ("/media/u7.jpg", StandInReply::bytes (userBoxesPictureBytes (juce::Colours::red, juce::JPEGImageFormat()), "image/jpeg"));
        server.setReply ("/media/u8.jpg", StandInReply::bytes (userBoxesPictureBytes (juce::Colours::blue, juce::JPEGImageFormat()), "image/jpeg"));
    }

    void TearDown() override
    {
        runOnMessageThread ([] { MySharedData::getInstance()->clearUserData(); });
        drainMessageQueue();
    }

    // Logged in as user 42, whose record has come (so "userId" is known too).
    static void logIn()
    {
        runOnMessageThread ([]
        {
            auto user = MySharedData::getInstance()->userData;
            user.setProperty ("email", email, nullptr);
            user.setProperty ("id", 42, nullptr);
            user.setProperty ("userId", 42, nullptr);
        });
    }

    // What the stand-in saw apart from the library's pack list at start.
    std::vector<RecordedRequest> requests (const juce::String& path) const
    {
        std::vector<RecordedRequest> found;

        for (auto& r : server.getRequestsExcept (storePaths::listPacks))
            if (r.path == path)
                found.push_back (r);

        return found;
    }

    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
    MessageThreadOwned<KettlerunProc> proc;
};
} // namespace testing_support
