// The crash report and the session go out once per process, so each test here relies on
// running in a process of its own (as ctest runs them).
#include "web/API_Adaptor.h"

#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/ProductIdentity.h"
#include "support/LoopWatchdog.h"
#include "support/TestHelpers.h"
#include "web/support/ClientTestSupport.h"
#include "web/support/StoreFixture.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace testing_support;

namespace
{
const char crashText[] = "Crash in thread X\r\n\x01\x02\n binary tail";
const juce::MemoryBlock crashBytes (crashText, sizeof (crashText) - 1);

juce::File crashLog()
{
    return userRoot.getChildFile ("crashLog");
}

void writeCrashLog()
{
    ASSERT_TRUE (userRoot.createDirectory());
    ASSERT_TRUE (crashLog().replaceWithData (crashBytes.getData(), crashBytes.getSize()));
}

class Reports  : public ::testing::Test
{
protected:
    StandInServer server;
    ScopedServiceRoot root { server.getRoot() };
};

// Notes when it is destroyed.
class ObservedSessionClient  : public API_Adaptor_Deleting
{
public:
    explicit ObservedSessionClient (std::atomic<double>& whenDestroyed) : destroyedAt (whenDestroyed) {}
    ~ObservedSessionClient() override { destroyedAt = juce::Time::getMillisecondCounterHiRes(); }

private:
    std::atomic<double>& destroyedAt;
};
} // namespace

TEST_F (Reports, CrashLogIsSentOnceAndDeleted)
{
    writeCrashLog();
    ASSERT_FALSE (apiUserData.hasProperty ("email"));

    {
        API_Adaptor first, second;
        ASSERT_TRUE (server.waitForRequests (1, 5000, "/crashlogs/report_crash/"));
        ASSERT_TRUE (waitFor ([] { return ! crashLog().exists(); }, 5000));
        drainMessageQueue();
    }

    const auto posts = server.getRequests ("/crashlogs/report_crash/");
    ASSERT_EQ (posts.size(), 1u);
    const auto& post = posts[0];

    EXPECT_EQ (post.method, "POST");
    EXPECT_TRUE (post.contentType.startsWith ("multipart/form-data"));
    EXPECT_EQ (post.fieldNames.joinIntoString (","), "product_name,version,OS,user_email");
    EXPECT_EQ (post.field ("product_name"), "Kettlerun");
    EXPECT_EQ (post.field ("version"), "8.3");
    EXPECT_EQ (post.field ("OS"), juce::SystemStats::getOperatingSystemName() + " (64)");
    EXPECT_EQ (post.field ("user_email"), loggedOutUserEmail);

    ASSERT_EQ (post.parts.size(), 5u);
    const auto& file = post.parts.back();
    EXPECT_EQ (file.name, "crash_file");
    EXPECT_EQ (file.fileName, "crashLog");
    EXPECT_EQ (file.contentType, "text/plain");
    EXPECT_TRUE (file.bytes == crashBytes);
    EXPECT_EQ (server.getRequests().size(), 1u);
}

TEST_F (Reports, CrashLogGoesEvenWhenTheUploadFails)
{
    StandInReply hangUp;
    hangUp.closeWithoutReply = true;
    server.setReply ("/crashlogs/report_crash/", hangUp);
    apiUserData.setProperty ("email", "someone@example.com", nullptr);
    writeCrashLog();

    API_Adaptor client;
    ASSERT_TRUE (server.waitForRequests (1, 5000));
    EXPECT_TRUE (waitFor ([] { return ! crashLog().exists(); }, 5000));
    EXPECT_EQ (server.getRequests().at (0).field ("user_email"), "someone@example.com");
    apiUserData.removeProperty ("email", nullptr);
}

TEST_F (Reports, CrashLogWrittenLaterIsSentByTheNextClient)
{
    {
        API_Adaptor withoutLog;
        juce::Thread::sleep (200);
        drainMessageQueue();
    }

    EXPECT_TRUE (server.getRequests().empty());

    writeCrashLog();
    API_Adaptor next;
    EXPECT_TRUE (server.waitForRequests (1, 5000, "/crashlogs/report_crash/"));
    EXPECT_TRUE (waitFor ([] { return ! crashLog().exists(); }, 5000));
}

TEST_F (Reports, CrashLogStaysWhenItsClientIsGoneFirst)
{
    writeCrashLog();

    // Made and deleted within one message-loop turn: the upload job finds no client.
    runOnMessageThread ([] { API_Adaptor shortLived; });
    drainMessageQueue();
    juce::Thread::sleep (200);

    EXPECT_TRUE (server.getRequests().empty());
    EXPECT_TRUE (crashLog().existsAsFile());
}

TEST_F (Reports, OneSessionPerProcessAndIdleClientsAreFreed)
{
    // The region is read without touching the process's locale.
    setenv ("LC_ALL", "C.UTF-8", 1);
    const std::string localeBefore = std::setlocale (LC_ALL, nullptr);

    ChangeRecorder recorder;
    std::atomic<double> destroyedAt[3] = { { 0.0 }, { 0.0 }, { 0.0 } };

    runOnMessageThread ([&]
                        {
                            for (auto& when : destroyedAt)
                            {
                                auto* client = new ObservedSessionClient (when);
                                client->addChangeListener (&recorder);
                                client->startSession();
                            }
                        });

    ASSERT_TRUE (waitFor ([&] { return destroyedAt[0] > 0 && destroyedAt[1] > 0 && destroyedAt[2] > 0; }, 5000));
    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), localeBefore);

    const auto posts = server.getRequests ("/usage/start_session/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (server.getRequests().size(), 1u);

    const auto& post = posts[0];
    EXPECT_EQ (post.fieldNames.joinIntoString (","), "user_email,product_name,version,OS,host,region");
    EXPECT_EQ (post.rawFields[0], "user_email");  // nobody logged in: empty
    EXPECT_EQ (post.field ("product_name"), "Kettlerun");
    EXPECT_EQ (post.field ("version"), "8.3");
    EXPECT_EQ (post.field ("OS"), juce::SystemStats::getOperatingSystemName() + " (64)");
    EXPECT_EQ (post.field ("host"), juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName());

    const auto region = post.field ("region");
    EXPECT_TRUE (region.substring (0, 2).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) << region;
    EXPECT_EQ (region.substring (2, 3), " ") << region;

    // The client that posted goes at a timer tick after its change message. How
    // soon depends on the machine's load, so only the order counts.
    ASSERT_EQ (recorder.count(), 1);
    const auto afterChange = destroyedAt[0] - recorder.lastMs();
    RecordProperty ("afterChangeMs", (int) afterChange);
    EXPECT_GE (afterChange, 0.0);
}

TEST_F (Reports, ErrorReportWaitsAtMostItsTimeOut)
{
    HeldReply held (server, "/send_error_email/");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    API_Adaptor::sendErrorEmail ("ERROR", "x & y");
    RecordProperty ("elapsedMs", (int) (juce::Time::getMillisecondCounterHiRes() - start));
    EXPECT_FALSE (held.answered()); // returned on its time-out, not on the answer

    const auto posts = server.getRequests ("/send_error_email/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].fieldNames.joinIntoString (","), "subject,message");
    EXPECT_EQ (posts[0].field ("subject"), "ERROR");
    EXPECT_EQ (posts[0].field ("message"), "x & y");
}

// A link where the crash log belongs is not the log: nothing of its target is sent, the
// link goes and the target stays.
TEST_F (Reports, ALinkInTheCrashLogsPlaceIsNotRead)
{
    ASSERT_TRUE (userRoot.createDirectory());
    const auto secret = userRoot.getSiblingFile ("secret.txt");
    ASSERT_TRUE (secret.replaceWithText ("private key"));
    ASSERT_TRUE (secret.createSymbolicLink (crashLog(), true));
    ASSERT_TRUE (crashLog().existsAsFile());

    {
        API_Adaptor client;
        ASSERT_TRUE (waitFor ([] { return ! crashLog().isSymbolicLink(); }, 5000));
        drainMessageQueue();
        juce::Thread::sleep (200);
    }

    EXPECT_TRUE (server.getRequests ("/crashlogs/report_crash/").empty());
    EXPECT_EQ (secret.loadFileAsString(), "private key");
}

//==============================================================================
// The crash log goes on its client's thread, with the service fast, slow (its
// answer held 5 s, past the report's 4 s) or out of reach: the message loop turns
// throughout, and the log is gone once the attempt is over. One service per
// process: the report goes once per process.
class CrashReportLoop  : public Reports,
                         public ::testing::WithParamInterface<LoopService>
{
};

TEST_P (CrashReportLoop, NoMessageThreadJobWaitsForTheCrashReport)
{
    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());
    ASSERT_TRUE (showTheFirstWindow());

    LoopServiceManner manner;
    manner.set (GetParam());
    server.setReply ("/crashlogs/report_crash/", manner.answer ("{}"));
    writeCrashLog();

    juce::String serviceName;

    for (const auto& [service, name] : loopServices)
        if (service == GetParam())
            serviceName = name;

    // Built on the message thread, as a standalone app builds its processor.
    std::unique_ptr<API_Adaptor> client;

    measureLoopFlow (watchdog, "crash report, service " + serviceName, [&]
    {
        watchdog.restart();
        runOnMessageThread ([&] { client = std::make_unique<API_Adaptor>(); });
        ASSERT_TRUE (waitFor ([] { return ! crashLog().exists(); }, 30000));
        ASSERT_TRUE (clientSettles (*client, 10000));
    });

    EXPECT_EQ (server.getRequests ("/crashlogs/report_crash/").size(), manner.isReached() ? 1u : 0u);
    runOnMessageThread ([&] { client.reset(); });
}

// A process that quits soon after its start: its client ends while the service
// still holds the answer, without waiting for it, and the log stays for the next.
TEST_F (Reports, AClientEndedDuringItsCrashReportEndsAtOnceAndKeepsTheLog)
{
    LoopWatchdog watchdog;
    ASSERT_TRUE (watchdog.isWatching());
    ASSERT_TRUE (showTheFirstWindow());

    HeldReply held (server, "/crashlogs/report_crash/");
    writeCrashLog();
    std::unique_ptr<API_Adaptor> client;

    measureLoopFlow (watchdog, "client ended during its crash report", [&]
    {
        watchdog.restart();
        runOnMessageThread ([&] { client = std::make_unique<API_Adaptor>(); });
        ASSERT_TRUE (server.waitForRequests (1, 10000, "/crashlogs/report_crash/"));
        runOnMessageThread ([&] { client.reset(); });
    });

    EXPECT_FALSE (held.answered());
    EXPECT_TRUE (crashLog().existsAsFile());
}

INSTANTIATE_TEST_SUITE_P (Services, CrashReportLoop,
                          ::testing::Values (LoopService::fast, LoopService::slow, LoopService::unreachable),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case LoopService::fast: return std::string ("Fast");
                                  case LoopService::slow: return std::string ("Slow");
                                  default: return std::string ("Unreachable");
                              }
                          });

