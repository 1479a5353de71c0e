// The blocking requests (and the profile picture's, posted on the client's worker) give
// up after their own time-out when the service keeps its answer back, and leave behind
// what a failed request leaves.
#include "web/API_Adaptor.h"

#include "plugin/Globals.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/PopUps.h"
#include "web/support/StoreClientTest.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
enum class Afterwards
{
    nothingStored,
    emptyResponse,
    profileReport,
    purchaseFailed
};

struct BlockingCall
{
    const char* name;
    const char* path;
    int timeoutMs;  // the call's own
    Afterwards afterwards;
};

void PrintTo (const BlockingCall& call, std::ostream* os)
{
    *os << call.name;
}

// When the stand-in answers anyway, in the call's own time-outs: far beyond any
// delay a busy machine adds to a time-out, well short of a time-out set far too long.
constexpr int answerAfterTimeOuts = 3;

class BlockingTimeOuts  : public StoreClientTest<::testing::TestWithParam<BlockingCall>>
{
protected:
    void SetUp() override
    {
        StoreClientTest::SetUp();
        logIn();
    }
};
} // namespace

TEST_P (BlockingTimeOuts, ReturnsAfterItsOwnTimeOut)
{
    const auto& call = GetParam();
    // Held well past the call's time-out: a call still waiting then gets the answer,
    // which shows a time-out set far too long without a clock in the test.
    HeldReply held (server, call.path, answerAfterTimeOuts * call.timeoutMs);

    const auto picture = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("slow.png");
    picture.replaceWithText ("png");

    ChangeRecorder recorder;
    API_Adaptor client;
    ScopedChangeListening listening (client, recorder);
    PopUpWatch popUps;

    juce::ValueTree tree;
    bool purchased = true;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    switch (call.afterwards)
    {
        case Afterwards::nothingStored:
            if (juce::String (call.name) == "addPresetToPack")
                API_Adaptor::addPresetToPack (3, 4);
            else
                client.setUserInfo (juce::ValueTree ("info"));
            break;

        case Afterwards::emptyResponse:
            tree = juce::String (call.name) == "login" ? client.login ("a@example.invalid", "pw")
                                                       : client.signUp ("a@example.invalid", "A", "pw");
            break;

        case Afterwards::profileReport:
            // Posted on the client's worker, which gives up after the same time-out.
            client.uploadProfileImage (picture);
            EXPECT_TRUE (clientSettles (client, call.timeoutMs + 15000));
            break;

        case Afterwards::purchaseFailed:
            purchased = client.purchasePack (2);
            break;
    }

    // Not before its time-out: a wait only ever runs longer, so this lower bound
    // holds however busy the machine. That it gave up within a few of its time-outs
    // rather than wait for the answer shows in the answer not yet sent, and in what
    // it leaves below.
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (tookMs, call.timeoutMs - 500);
    EXPECT_FALSE (held.answered()) << "waited for the answer: " << tookMs << " ms";
    ASSERT_EQ (server.getRequests (call.path).size(), 1u);

    switch (call.afterwards)
    {
        case Afterwards::nothingStored:
            drainMessageQueue();
            EXPECT_EQ (client.replies.size(), 0);
            EXPECT_EQ (recorder.count(), 0);
            break;

        case Afterwards::emptyResponse:
            EXPECT_TRUE (tree.isValid());
            EXPECT_EQ (tree.getType().toString(), "response");
            EXPECT_EQ (tree.getNumProperties(), 0);
            EXPECT_EQ (tree.getNumChildren(), 0);
            break;

        case Afterwards::profileReport:
        {
            EXPECT_EQ (popUps.takeNew(), juce::StringArray ("connection error"));
            const auto reports = server.getRequests (storePaths::errorEmail);
            ASSERT_EQ (reports.size(), 1u);
            EXPECT_EQ (reports[0].field ("subject"), "ERROR");
            EXPECT_EQ (reports[0].field ("message"), "connection error trying to upload preset");
            break;
        }

        case Afterwards::purchaseFailed:
            EXPECT_FALSE (purchased);
            EXPECT_EQ (popUps.takeNew(), juce::StringArray ("Purchase Failed!"));
            break;
    }

    picture.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (
    WebClient, BlockingTimeOuts,
    ::testing::Values (
        BlockingCall { "addPresetToPack", storePaths::addPresetToPack, 4000, Afterwards::nothingStored },
        BlockingCall { "signUp", storePaths::signUp, 6000, Afterwards::emptyResponse },
        BlockingCall { "login", storePaths::login, 8000, Afterwards::emptyResponse },
        BlockingCall { "uploadProfileImage", storePaths::profileImage, 10000, Afterwards::profileReport },
        BlockingCall { "purchasePack", storePaths::purchasePack, 20000, Afterwards::purchaseFailed }),
    [] (const ::testing::TestParamInfo<BlockingCall>& info) { return std::string (info.param.name); });
