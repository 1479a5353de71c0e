// The reports that go to the web service without the user asking: the crash log, the
// error report and the usage session.
#include "web/API_Adaptor.h"

#include "plugin/Defaults.h"
#include "plugin/Globals.h"
#include "plugin/ProductIdentity.h"
#include "web/RequestParts.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<bool> crashReportSent { false };
std::atomic<bool> sessionStarted { false };

juce::String operatingSystemText()
{
    return juce::SystemStats::getOperatingSystemName() + " (64)";
}

juce::String userEmailOr (const juce::String& whenLoggedOut)
{
    return apiUserData.hasProperty ("email") ? apiUserData["email"].toString() : whenLoggedOut;
}

// The user's country code and display language, read from the environment's locale.
// The framework's reader switches the whole process's locale to do this (and does not
// switch it back), which would change number formatting under the host's feet.
juce::String regionText()
{
    juce::String language, country;

    if (auto userLocale = newlocale (LC_ALL_MASK, "", (locale_t) nullptr))
    {
        language = juce::String::fromUTF8 (nl_langinfo_l (_NL_IDENTIFICATION_LANGUAGE, userLocale));
        country = juce::String::fromUTF8 (nl_langinfo_l (_NL_IDENTIFICATION_TERRITORY, userLocale));
        freelocale (userLocale);
    }

    const auto displayLanguage = country.isNotEmpty() ? language + "-" + country : language;
    const auto isCountryCode = country.length() == 2 && country.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return (isCountryCode ? country : juce::String ("US")) + " " + displayLanguage;
}

// Far more than a log of file names and symbols takes.
constexpr size_t maxCrashLogBytes = 1 << 20;

// The crash log's bytes, read without following a link and only from a regular file:
// the handler writes it that way, so anything else in its place is not its log. False
// when there is nothing to send.
bool readCrashLog (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Non-blocking, so a FIFO in its place cannot hold the open.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);

    if (ok)
    {
        bytes.setSize (juce::jmin ((size_t) info.st_size, maxCrashLogBytes));
        size_t done = 0;

        while (done < bytes.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (bytes.getData()) + done, bytes.getSize() - done);

            if (got <= 0)
                break;

            done += (size_t) got;
        }

        bytes.setSize (done);
    }

    ::close (fd);
    return ok;
}
} // namespace

void API_Adaptor::sendCrashLog()
{
    if (crashReportSent.exchange (true))
        return;

    const auto url = request_parts::serviceUrl ("/crashlogs/report_crash/")
                         .withParameter ("product_name", getProductName())
                         .withParameter ("version", getVersionText())
                         .withParameter ("OS", operatingSystemText())
                         .withParameter ("user_email", userEmailOr (loggedOutUserEmail));

    // A client of its own: a silent service holds neither the message thread nor this
    // client's other requests, and this client's end, which ends it, need not wait
    // for it on the message thread.
    crashReporter = std::make_unique<API_Adaptor>();
    auto* reporter = crashReporter.get();

    reporter->queueJobOnWorker ([reporter, url]
                                {
                                    const auto crashLog = userRoot.getChildFile ("crashLog");
                                    juce::MemoryBlock bytes;

                                    if (readCrashLog (crashLog, bytes))
                                        reporter->postOnWorker (url.withDataToUpload ("crash_file", crashLog.getFileName(), bytes, "text/plain"),
                                                                crashReportTimeoutMs);

                                    // Cut short by the client's end: kept for the next process.
                                    if (reporter->threadShouldExit())
                                        return;

                                    // One attempt per process: the log goes even when the upload
                                    // failed, or an offline machine would send it at every start.
                                    // A link in the log's place goes too; what it points to stays.
                                    crashLog.deleteFile();
                                });
}

juce::URL API_Adaptor::errorEmailRequest (const juce::String& subject, const juce::String& message)
{
    return request_parts::serviceUrl ("/send_error_email/")
        .withParameter ("subject", subject)
        .withParameter ("message", message);
}

void API_Adaptor::sendErrorEmail (const juce::String& subject, const juce::String& message)
{
    WebConnection::fetchText (errorEmailRequest (subject, message), true, errorEmailTimeoutMs);
}

void API_Adaptor::startSession()
{
    if (sessionStarted.exchange (true))
    {
        releaseIfIdleSoon();
        return;
    }

    addRequest (request_parts::serviceUrl ("/usage/start_session/")
                    .withParameter ("user_email", userEmailOr ({}))
                    .withParameter ("product_name", getProductName())
                    .withParameter ("version", getVersionText())
                    .withParameter ("OS", operatingSystemText())
                    .withParameter ("host", juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName())
                    .withParameter ("region", regionText()));
}

void API_Adaptor::releaseIfIdleSoon()
{
    // A self-deleting client that got no request would otherwise live until shutdown,
    // one per editor opening; a plain client only purges.
    const Ref client (this);

    juce::MessageManager::callAsync ([client]
                                     {
                                         if (auto* c = client.get())
                                             if (c->requests.size() == 0 && ! c->isThreadRunning())
                                                 c->processQueue();
                                     });
}
