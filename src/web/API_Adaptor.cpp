#include "web/API_Adaptor.h"

#include "core/ThreadStops.h"

#include "core/BrokenPipes.h"
#include "core/StoredPath.h"
#include "core/WebLinks.h"
#include "plugin/Defaults.h"
#include "web/JsonToJuceReader.h"

#include <deque>
#include <mutex>

namespace
{
// The folder that downloadsDir / (the link's decoded sub-path) lies in, or an invalid File
// when the sub-path climbs out with "..". Empty and "." segments are dropped and either
// separator counts, so nothing in the link can point outside downloadsDir.
juce::File downloadFolderForLink (const juce::URL& url)
{
    auto segments = juce::StringArray::fromTokens (fixStoredPath (juce::URL::removeEscapeChars (url.getSubPath (false))),
                                                   "/", {});
    segments.removeEmptyStrings (false);
    segments.removeString (".");

    if (segments.isEmpty() || segments.contains (".."))
        return {};

    auto folder = downloadsDir;

    for (int i = 0; i < segments.size() - 1; ++i)
        folder = folder.getChildFile (segments[i]);

    return folder == downloadsDir || folder.isAChildOf (downloadsDir) ? folder : juce::File();
}
} // namespace

API_Adaptor::API_Adaptor()
    : juce::Thread ("API connection")
{
    if (userRoot.getChildFile ("crashLog").existsAsFile())
        sendCrashLog();

    replies.ensureStorageAllocated (4);
}

API_Adaptor::~API_Adaptor()
{
    // Its post may be held by a silent service: on the message thread the thread that
    // ends clients cancels and joins it.
    if (crashReporter != nullptr)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            deleteOffMessageThread (std::move (crashReporter));
        else
            crashReporter.reset();
    }

    live->store (false, std::memory_order_release);
    stopTimer();
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (connectionLock);

        if (activeConnection != nullptr)
        {
            activeConnection->cancel();
            ++stopsCancellingAConnection;
        }
    }

    // The worker's only long waits are its connection, cancelled above, and the posts
    // it makes after checking the exit flag. A worker still handling a long reply
    // after the bound uses the members below, so it is waited out (and logged).
    if (! waitForThreadToExit (workerStopTimeoutMs))
    {
        ++stopsTimedOut;
        ThreadStops::stopAndJoin (*this, workerStopTimeoutMs);
    }

    stopTimer(); // the worker may have started it again before it saw the exit flag

    replies.clear();
    requests.clear();

    std::vector<std::unique_ptr<WebDownloadTask>> tasks;

    {
        const juce::ScopedLock sl (downloadsLock);
        tasks.swap (downloads);
    }

    // All are told first, so their waits overlap.
    for (auto& task : tasks)
        if (task != nullptr)
            task->cancel();

    tasks.clear();
}

juce::String API_Adaptor::getVersionText()
{
    return juce::String (8.3);
}

//==============================================================================
void API_Adaptor::addRequest (const juce::URL& url, int kind, const juce::String& target)
{
    const auto text = requestTextOf (url);

    for (int i = requests.size(); --i >= 0;)
        if (requestTextOf (requests[i].url) == text)
            return;

    requests.add ({ url, (juce::int32) kind, target });
    takeUpQueue();
}

void API_Adaptor::takeUpQueue()
{
    if (isThreadRunning())
        startTimer (queueTimerMs);
    else
        startWorker();
}

void API_Adaptor::postThenHandleOnWorker (const juce::URL& url, int timeoutMs, std::function<void (const juce::String&)> onWorker,
                                          bool parametersInBody)
{
    ApiRequest request { url, 5, {} };
    request.timeoutMs = timeoutMs;
    request.parametersInBody = parametersInBody;
    request.onReply = std::move (onWorker);
    requests.add (std::move (request));
    takeUpQueue();
}

void API_Adaptor::queueJobOnWorker (std::function<void()> job)
{
    ApiRequest request { {}, 6, {} };
    request.job = std::move (job);
    requests.add (std::move (request));
    startTimer (queueTimerMs);
}

void API_Adaptor::postThenReport (const juce::URL& url, int timeoutMs, std::function<void (const juce::String&)> onReply,
                                  bool parametersInBody)
{
    const Ref client (this);

    postThenHandleOnWorker (url, timeoutMs, [client, onReply = std::move (onReply)] (const juce::String& text)
    {
        juce::MessageManager::callAsync ([client, onReply, text]
        {
            // Its owner went with it: nobody is left to tell.
            if (client.get() != nullptr && onReply != nullptr)
                onReply (text);
        });
    }, parametersInBody);
}

void API_Adaptor::startWorker()
{
    const juce::ScopedLock sl (startStopLock);

    if (! isThreadRunning())
        startThread();
}

void API_Adaptor::stopWorker()
{
    // Held throughout, so that no timer tick starts a new run before this one ends.
    const juce::ScopedLock sl (startStopLock);

    signalThreadShouldExit();

    {
        const juce::ScopedLock cl (connectionLock);

        if (activeConnection != nullptr)
        {
            activeConnection->cancel();
            ++stopsCancellingAConnection;
        }
    }

    if (! waitForThreadToExit (workerStopTimeoutMs))
        ++stopsTimedOut;
}

void API_Adaptor::processQueue()
{
    if (requests.size() > 0)
        startWorker();

    purgeOldReplies();
}

void API_Adaptor::timerCallback()
{
    if (handedOff)
    {
        stopTimer();
        return;
    }

    if (isThreadRunning())
        return;

    stopTimer();
    processQueue();
}

void API_Adaptor::run()
{
    ignoreBrokenPipesOnThisThread();

    // Whether the timer runs may not be asked here: the message thread stops it
    // under the timers' lock. Restarting a running timer only moves its next
    // tick, which does nothing while this thread runs.
    if (threadShouldExit())
        return;

    startTimer (queueTimerMs);

    if (requests.size() == 0)
        return;

    const auto request = requests[0];
    requests.removeFirst();

    switch (request.kind)
    {
        case 1:
        {
            const auto text = postOnWorker (request.url, queuedPostTimeoutMs);

            if (threadShouldExit())
                return;  // the client is going away: the reply is lost

            handleReply (request.url, text);
            break;
        }

        case 3:
            downloadTask (request.url, request.target);
            break;

        case 5:
        {
            // A post cut short by a stop hands back the empty text, as one that got no
            // answer does, so that whoever waits for it is never left waiting.
            const auto text = postOnWorker (request.url, request.timeoutMs, request.parametersInBody);

            if (request.onReply != nullptr)
                request.onReply (text);

            // Nothing was stored, so there is nothing to announce.
            if (! threadShouldExit())
                startTimer (queueTimerMs);

            return;
        }

        case 6:
        {
            if (request.job != nullptr)
                request.job();

            if (! threadShouldExit())
                startTimer (queueTimerMs);

            return;
        }

        case 4:
        {
            uploading = true;
            const auto text = postOnWorker (request.url, longPostTimeoutMs);
            handleReply (request.url, text);
            uploading = false;
            break;
        }

        default:
            break;
    }

    if (threadShouldExit())
        return;

    sendChangeMessage();
    lastAnnouncedMs = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());

    // The next tick takes up whatever was queued meanwhile.
    startTimer (queueTimerMs);
}

std::unique_ptr<WebConnection> API_Adaptor::openOnWorker (const juce::URL& url, bool parametersInBody, int timeoutMs)
{
    auto connection = std::make_unique<WebConnection> (url, parametersInBody, timeoutMs);

    {
        const juce::ScopedLock sl (connectionLock);

        if (threadShouldExit())
            return nullptr;

        activeConnection = connection.get();
    }

    const auto opened = connection->open();

    const juce::ScopedLock sl (connectionLock);
    activeConnection = nullptr;

    if (! opened || threadShouldExit())
        return nullptr;

    return connection;
}

juce::String API_Adaptor::postOnWorker (const juce::URL& url, int timeoutMs, bool parametersInBody)
{
    WebConnection connection (url, parametersInBody, timeoutMs);

    {
        const juce::ScopedLock sl (connectionLock);

        if (threadShouldExit())
            return {};

        activeConnection = &connection;
    }

    const auto text = connection.open() ? connection.readEntireText() : juce::String();

    const juce::ScopedLock sl (connectionLock);
    activeConnection = nullptr;
    return text;
}

//==============================================================================
ApiReply API_Adaptor::storeReply (const juce::URL& url, const juce::String& replyText)
{
    if (replyText.startsWith ("file"))
        return {};

    ApiReply reply;
    reply.url = url;
    reply.replyText = replyText;
    JsonToJuceReader::parse (replyText, reply.tree);
    reply.receivedAt = millisecondCounter();

    const auto address = requestAddressOf (url);
    replies.replaceMatching ([&address] (const ApiReply& r) { return requestAddressOf (r.url) == address; },
                             reply);
    return reply;
}

void API_Adaptor::handleReply (const juce::URL& url, const juce::String& replyText)
{
    storeReply (url, replyText);
}

ApiReply API_Adaptor::performRequest (const juce::URL& url, bool waitForReply)
{
    if (! waitForReply)
    {
        addRequest (url, 1, {});
        return {};
    }

    const auto text = WebConnection::fetchText (url, true, waitingPostTimeoutMs);
    auto stored = storeReply (url, text);
    sendChangeMessage();
    return stored;
}

ApiReply API_Adaptor::getReply (const juce::URL& url) const
{
    const auto address = requestAddressOf (url);
    return replies.findLast ([&address] (const ApiReply& r) { return requestAddressOf (r.url) == address; });
}

void API_Adaptor::removeReply (const ApiReply& reply)
{
    const auto text = requestTextOf (reply.url);
    replies.removeMatching ([&text] (const ApiReply& r) { return requestTextOf (r.url).equalsIgnoreCase (text); });
}

void API_Adaptor::purgeOldReplies()
{
    const auto now = millisecondCounter();
    replies.removeMatching ([now] (const ApiReply& r) { return (juce::uint32) (now - r.receivedAt) > maxReplyAgeMs; });
}

//==============================================================================
namespace
{
// Links come from replies, library entries and states: only https is fetched.
bool isRefusedLink (const juce::URL& url)
{
    if (WebConnection::isAllowedAddress (url.toString (false)))
        return false;

    juce::Logger::writeToLog ("Download refused: not an https link");
    return true;
}
} // namespace

void API_Adaptor::downloadToFile (const juce::URL& url, const juce::File& target)
{
    if (target == juce::File() || target.existsAsFile())
        return;

    if (isRefusedLink (url))
        return;

    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        folder.createDirectory();

    addRequest (url, 3, target.getFullPathName());
}

void API_Adaptor::downloadUrl (const juce::URL& url)
{
    if (url.isEmpty() || isRefusedLink (url))
        return;

    const auto target = localFileForUrl (url);
    const auto folder = downloadFolderForLink (url);

    if (target == juce::File() || folder == juce::File())
        return;

    folder.createDirectory();
    downloadToFile (url, target);
}

int API_Adaptor::reserveDownloadEntry()
{
    std::unique_ptr<WebDownloadTask> retired;
    int entry = -1;

    {
        const juce::ScopedLock sl (downloadsLock);

        for (size_t i = 0; i < downloads.size(); ++i)
        {
            if (downloads[i] == nullptr || downloads[i]->isTransferDone())
            {
                retired = std::move (downloads[i]);
                entry = (int) i;
                break;
            }
        }

        if (entry < 0 && downloads.size() < (size_t) maxDownloads)
        {
            downloads.emplace_back();
            entry = (int) downloads.size() - 1;
        }
    }

    return entry;  // retired is deleted here, outside the lock, once its report is out
}

void API_Adaptor::downloadTask (const juce::URL& url, const juce::String& targetPath)
{
    // The entry is found before connecting, so a full list sends nothing at all.
    const auto entry = reserveDownloadEntry();

    if (entry < 0)
        return;

    {
        const juce::ScopedLock sl (downloadsLock);
        connectingTarget = targetPath;
    }

    auto connection = openOnWorker (url, false, downloadTimeoutMs);

    if (connection == nullptr)
    {
        const juce::ScopedLock sl (downloadsLock);
        connectingTarget.clear();
        return;  // the reserved entry stays empty and is taken by the next download
    }

    auto task = std::make_unique<WebDownloadTask> (std::move (connection), juce::File (targetPath), this);
    auto* started = task.get();

    {
        const juce::ScopedLock sl (downloadsLock);
        downloads[(size_t) entry] = std::move (task);
        connectingTarget.clear();
    }

    started->start();
}

bool API_Adaptor::isDownloading (const juce::String& targetPath) const
{
    const juce::ScopedLock sl (downloadsLock);

    if (connectingTarget.isNotEmpty() && (targetPath.isEmpty() || connectingTarget.equalsIgnoreCase (targetPath)))
        return true;

    for (const auto& task : downloads)
        if (task != nullptr && ! task->isTransferDone()
            && (targetPath.isEmpty() || task->getTargetLocation().getFullPathName().equalsIgnoreCase (targetPath)))
            return true;

    return false;
}

void API_Adaptor::progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total)
{
    // The length is -1 when the server gives none.
    downloadProgress = total > 0 ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, downloaded * 100 / total)
                                 : 100;
}

void API_Adaptor::finished (juce::URL::DownloadTask* task, bool)
{
    const auto target = task->getTargetLocation();
    storeReply (juce::URL (target), target.getFullPathName());
    downloadProgress = 0;
    sendChangeMessage();
}

//==============================================================================
namespace
{
// Set once the ending thread below is gone (at static destruction): a client handed
// off later still has to be deleted by someone.
std::atomic<bool> clientEndsGone { false };
std::atomic<int> clientsEnding { 0 };

// Deletes the clients handed off by deleteOffMessageThread, one after another, on one
// thread. A thread of their own each cost the message thread a thread start per client
// (about a millisecond of its processor time on a loaded machine), which made the job
// that drops a rebuilt list's cards long. The clients heard the stop when handed off,
// so their workers and downloads leave meanwhile and each deletion here mostly joins
// threads that are already ending.
class ClientEnds : private juce::Thread
{
public:
    ClientEnds() : juce::Thread ("API client end")
    {
        ThreadStops::makeThreadRecordFirst();
        startThread();
    }

    // What is queued is still deleted: no client's thread may outlive the code it runs.
    ~ClientEnds() override
    {
        clientEndsGone = true;
        ThreadStops::stopAndJoin (*this, ThreadStops::defaultFirstWaitMs);
    }

    // Message thread; holds the lock only to queue the client.
    void add (std::unique_ptr<API_Adaptor> client)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            clients.push_back (std::move (client));
        }

        notify();
    }

private:
    void run() override
    {
        for (;;)
        {
            std::deque<std::unique_ptr<API_Adaptor>> next;

            {
                const std::lock_guard<std::mutex> hold (lock);
                next.swap (clients);
            }

            if (next.empty())
            {
                // A client queued after the look above has already signalled the wait.
                if (threadShouldExit())
                    return;

                wait (-1);
                continue;
            }

            // All of them hear the cancel before any is waited for, so none waits
            // out another's transfer.
            for (auto& client : next)
                client->cancelConnectionAndDownloads();

            for (auto& client : next)
            {
                client.reset();
                --clientsEnding;
            }
        }
    }

    std::mutex lock;
    std::deque<std::unique_ptr<API_Adaptor>> clients;

    JUCE_DECLARE_NON_COPYABLE (ClientEnds)
};

// Made at the first hand-off; ends with the process, or with the module that holds it.
ClientEnds& clientEnds()
{
    static ClientEnds ends;
    return ends;
}
} // namespace

int API_Adaptor::getNumClientsEnding() noexcept
{
    return clientsEnding.load();
}

void API_Adaptor::deleteOffMessageThread (std::unique_ptr<API_Adaptor> client)
{
    if (client == nullptr)
        return;

    // Nothing reaches the message thread from it any more; the worker and the downloads
    // hear the stop now and are waited for by the thread that ends clients.
    client->handedOff = true;
    client->stopTimer();
    client->removeAllChangeListeners();
    client->live->store (false, std::memory_order_release);
    client->signalThreadShouldExit();

    // The connection and the downloads are cancelled on the ending thread: a cancel
    // takes the network library's locks, which their own threads hold while they run.
    // The process is past its end and no thread is left to hand it to: it goes here.
    if (clientEndsGone)
    {
        client->cancelConnectionAndDownloads();
        client.reset();
        return;
    }

    ++clientsEnding;
    clientEnds().add (std::move (client));
}

void API_Adaptor::cancelConnectionAndDownloads()
{
    {
        const juce::ScopedLock sl (connectionLock);

        if (activeConnection != nullptr)
            activeConnection->cancel();
    }

    const juce::ScopedLock sl (downloadsLock);

    for (auto& task : downloads)
        if (task != nullptr)
            task->cancel();
}

//==============================================================================
void API_Adaptor_Deleting::processQueue()
{
    const auto announced = lastAnnouncedMs.load();

    if (announced != 0 && juce::Time::getMillisecondCounter() - announced < (juce::uint32) queueTimerMs)
    {
        startTimer (queueTimerMs);
        return;
    }

    delete this;
}
