// The client of the maker's web service. Every object that talks to the service owns one.
//
// Requests are queued from any thread and posted one per run of the "API connection"
// thread; a 100 ms timer starts the next run while requests remain. Each reply is parsed
// into a tree, stored (one reply per request address) and announced by a change message
// on the message thread; listeners find theirs by address, handle it and remove it.
// Downloads run as tasks on threads of their own and are announced as a reply whose
// address is the target file's URL.
#pragma once

#include "web/ApiRecords.h"
#include "web/WebDownloadTask.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class InternalPlugin;

class API_Adaptor  : public juce::ChangeBroadcaster,
                     public juce::ChangeListener,
                     public juce::Thread,
                     public juce::Timer,
                     public juce::URL::DownloadTaskListener
{
public:
    API_Adaptor();

    // A client as work queued for the message thread sees it: empty once the client
    // was let go of there (handed off or deleted). Read and emptied on the message
    // thread; unlike a weak reference, the thread that ends a handed-off client
    // writes nothing that it reads.
    class Ref
    {
    public:
        explicit Ref (API_Adaptor* c) : client (c), live (c->live) {}
        API_Adaptor* get() const noexcept { return live->load (std::memory_order_acquire) ? client : nullptr; }

    private:
        API_Adaptor* client;
        std::shared_ptr<const std::atomic<bool>> live;
    };

    // Cancels the connection in flight and waits for the worker (never killed: it may be
    // inside the network library); past workerStopTimeoutMs it counts a timed-out stop
    // and waits on, logged, since the worker uses the members. Queued requests are
    // dropped, downloads cancelled.
    ~API_Adaptor() override;

    // Message thread: deletes client without waiting for its worker or downloads. It
    // stops at once (no change message, no reply handed back, no timer), tells them to
    // stop, and is deleted on the one thread that ends every client handed off this way
    // ("API client end", started at the first hand-off and stopped at the process's or
    // the module's end, once it has deleted what was queued).
    static void deleteOffMessageThread (std::unique_ptr<API_Adaptor> client);

    // Clients handed to deleteOffMessageThread and not deleted yet. Any thread.
    static int getNumClientsEnding() noexcept;

    // Tells the connection in flight and the downloads to stop. Not on the message thread:
    // each cancel waits for the network library's locks.
    void cancelConnectionAndDownloads();

    // Message thread (timer): starts the worker when requests are queued, then purges.
    virtual void processQueue();

    // Queues a request unless one with the same request text is queued. Any thread; never blocks.
    void addRequest (const juce::URL& url, int kind = 1, const juce::String& target = {});

    // Posts url on the worker after what is queued before it, with its own time-out, and
    // hands the reply text (empty when none came) to onReply on the message thread while
    // this client lives. Nothing is stored or announced, and it is never merged with a
    // queued request. A client destroyed first cancels the post; onReply then never runs.
    // Any thread; never blocks.
    // A post sends url's parameters in its body; otherwise they travel in its query (a GET).
    void postThenReport (const juce::URL& url, int timeoutMs, std::function<void (const juce::String&)> onReply,
                         bool parametersInBody = true);

    // Waiting: posts on the calling thread (5000 ms), stores, announces and returns the
    // stored reply (an empty reply for a text beginning "file"). Otherwise queues the
    // request and returns an empty reply at once.
    ApiReply performRequest (const juce::URL& url, bool waitForReply);

    // Parses and stores a reply, replacing the one stored for the same address. Sends no
    // change message. Any thread.
    void handleReply (const juce::URL& url, const juce::String& replyText);

    // A copy of the newest reply with url's request address, else an empty reply. Any thread.
    ApiReply getReply (const juce::URL& url) const;

    // Removes every stored reply with reply's request text, ignoring case. Any thread.
    void removeReply (const ApiReply& reply);

    // Removes every reply stored more than maxReplyAgeMs ago. Any thread.
    void purgeOldReplies();

    // Queues a download of url into target when target does not exist as a file. Any thread.
    void downloadToFile (const juce::URL& url, const juce::File& target);

    // Downloads url to its local file. A link whose name or path would leave its folder
    // creates nothing and sends nothing. Any thread.
    void downloadUrl (const juce::URL& url);

    // Worker thread: opens url and starts a task writing to targetPath. Nothing happens
    // when all download entries are busy or the connection fails to open.
    void downloadTask (const juce::URL& url, const juce::String& targetPath);

    // Whether an unfinished download exists (for that target, ignoring case, when given).
    bool isDownloading (const juce::String& targetPath = {}) const;

    // Reads the record of the user with that e-mail. Waiting: posts on the calling thread
    // (6000 ms) and returns a "userData" tree filled from the reply (empty on failure),
    // storing nothing. Otherwise queues the request and returns an invalid tree.
    juce::ValueTree fetchUserData (const juce::String& email, bool waitForReply);

    // Audio clips of the store, all under "/audioclip/". The blocking ones hold the
    // calling thread for up to their time-out; none shows anything.
    //
    // A clip's record by file name. Waiting: posts now, stores the reply with a change
    // message and returns its tree. Otherwise queues it and returns an invalid tree, as
    // it does for an empty name (then nothing is sent).
    juce::ValueTree getAudioInfoByName (const juce::String& fileName, bool waitForReply, const juce::String& pack);
    // A clip's record by store id (nothing for a negative id); waiting stores it silently.
    // Returns the request, whose reply getReply finds (an empty URL for a negative id).
    juce::URL getAudioInfo (int clipId, bool waitForReply, bool owned);
    // Ask for a clip's links, then queue the download of its full file (else its preview).
    void downloadClip (int clipId, const juce::String& pack, bool owned);
    void downloadAudioByName (const juce::String& fileName, const juce::String& pack);
    // Uploads a file of the logged-in user; an invalid tree when nothing was sent.
    juce::ValueTree uploadAudio (const juce::File& audioFile, const juce::String& pack);
    // The same upload, queued for the client's thread, which stores the reply (an
    // empty text when the service could not be reached) and announces it. False
    // when nothing was queued (no user, no regular file, or too large). Any thread.
    bool queueAudioUpload (const juce::File& audioFile, const juce::String& pack);
    static constexpr const char* audioUploadPath = "/audioclip/upload_audio/";
    // Sends a regular file of at most maxThumbnailBytes as the clip's thumbnail; not
    // waiting, the upload is queued.
    void setAudioThumbnail (int clipId, const juce::File& picture, bool waitForReply);

    // The store's record of a preset of product; the stored reply when waiting.
    ApiReply getPresetByName (const juce::String& productName, const juce::String& presetName, bool waitForReply);
    // Queues the upload of a preset and its file as a multipart post. The tree's
    // "product_version" becomes "8.30" first; then every property with a name and a
    // value is sent as text ("state" and "owned" skipped, in any case), "audio_clip"
    // for an asset id other than -1, and "user_email" even when empty. The file
    // part "preset_file" is attached for an absolute path only.
    void uploadPreset (juce::ValueTree preset, const juce::String& presetFilePath);

    // The store's catalogue, all queued. The query-taking ones replace currentQuery
    // with the query given; searchAudioPacks, searchAudioInPack and getPresetsInPack
    // first stop the worker (waiting for its post in flight, which then stores nothing).
    void search (SearchQuery query);
    void searchNextPage();
    void searchAudio (SearchQuery query);
    void searchAudioPacks (SearchQuery query);
    void searchAudioInPack (int packId, int page);
    void searchPresetPacks (SearchQuery query);
    void getPresets (SearchQuery query);
    void getPresetsInPack (int packId);
    void getPackInfoByName (const juce::String& packName);
    void getPackInfo (int packId);
    void getPresetPackByName (const juce::String& productName, const juce::String& packName);
    void getPresetPack (int packId);
    ApiReply listPacks (const juce::String& productName);

    // Presets. A preset record is queued; a preset file lands at its local file under
    // the user's presets, unless that file exists or its names would leave its folder.
    ApiReply getPreset (int presetId);
    void downloadPresetFile (const juce::String& presetName, const juce::String& productName);
    // The request downloadPresetFile sends: it names the preset and the product.
    static juce::URL presetDownloadUrl (const juce::String& presetName, const juce::String& productName);
    void downloadPreset (const juce::String& presetName, InternalPlugin& processor);
    static void addPresetToPack (int presetId, int packId);
    static juce::URL addPresetToPackRequest (int presetId, int packId);

    // The maker's current product versions (queued); the user's picture (posted on the
    // worker, which then shows how it went and reports a failure); stopping the request
    // in flight to download an address instead.
    void getAllCurrentVersions();
    void uploadProfileImage (const juce::File& picture);
    void abortAndDownload (const juce::String& address);

    // Account. login and signUp block and store nothing; setUserInfo posts on the client's
    // thread (the user's e-mail read when called) and nobody waits for its answer;
    // getUserInfo queues for an id above 0. Each returns what its comment says:
    // "response" trees or invalid.
    juce::ValueTree login (const juce::String& email, const juce::String& password);
    juce::ValueTree signUp (const juce::String& email, const juce::String& userName, const juce::String& password);
    void setUserInfo (const juce::ValueTree& info);
    juce::ValueTree getUserInfo (int userId);

    // The requests the account calls send, for callers that post them with postThenReport.
    // setUserInfoRequest reads the user tree's "email" when called.
    static juce::URL loginRequest (const juce::String& email, const juce::String& password);
    static juce::URL signUpRequest (const juce::String& email, const juce::String& userName, const juce::String& password);
    static juce::URL userDataRequest (const juce::String& email);
    static juce::URL setUserInfoRequest (const juce::ValueTree& info);

    // Store purchases by the logged-in user: blocking, with their pop-ups; true when the
    // asset is the user's afterwards.
    bool purchasePack (int packId);
    bool purchasePreset (int presetId);
    bool purchaseClip (int clipId);
    void reportMarketplacePurchase (int assetId);

    // The same purchases on the client's thread, for the message thread, which they never
    // hold: the request, pop-ups and balance are those above, and the outcome reaches
    // onDone on the message thread (at once when nothing is sent; never once this client
    // is gone).
    void purchasePackThenReport (int packId, std::function<void (bool)> onDone);
    void purchasePresetThenReport (int presetId, std::function<void (bool)> onDone);
    void purchaseClipThenReport (int clipId, std::function<void (bool)> onDone);

    static constexpr int addPresetToPackTimeoutMs = 4000;
    static constexpr int profileImageTimeoutMs = 10000;
    static constexpr int loginTimeoutMs = 8000;
    static constexpr int signUpTimeoutMs = 6000;
    static constexpr int setUserInfoTimeoutMs = 3000;
    static constexpr int purchaseTimeoutMs = 20000;
    static constexpr int workerStopTimeoutMs = 10000;

    static constexpr int audioInfoTimeoutMs = 3000;
    static constexpr int clipDownloadTimeoutMs = 10000;
    static constexpr int audioUploadTimeoutMs = 20000;
    static constexpr juce::int64 maxAudioUploadBytes = 200000000;
    static constexpr juce::int64 maxThumbnailBytes = 20000000;

    // Reports sent without the user asking (the crash log and the session at most once
    // per process).
    //
    // The crash log goes on the thread of a client of its own, which this one owns,
    // and is deleted once posted (crashReportTimeoutMs), answered or not; when this
    // client ends first, the post is cut short and the log stays for the next
    // process. Any thread; never waits.
    void sendCrashLog();
    static constexpr int crashReportTimeoutMs = 4000;
    static void sendErrorEmail (const juce::String& subject, const juce::String& message);
    static juce::URL errorEmailRequest (const juce::String& subject, const juce::String& message);
    static constexpr int errorEmailTimeoutMs = 5000;
    void startSession();

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override;
    void timerCallback() override;
    void progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total) override;
    void finished (juce::URL::DownloadTask*, bool success) override;

    // The version texts the service is told.
    static juce::String getVersionText();

    static constexpr int queuedPostTimeoutMs = 6000;
    static constexpr int userDataTimeoutMs = 6000;
    static constexpr int longPostTimeoutMs = 150000;
    static constexpr int waitingPostTimeoutMs = 5000;
    static constexpr int downloadTimeoutMs = 6000;
    static constexpr int queueTimerMs = 100;
    static constexpr juce::uint32 maxReplyAgeMs = 5000;
    static constexpr int maxDownloads = 10;

    SearchQuery currentQuery;
    ApiRequestArray requests;
    ApiReplyArray replies;

    // Polled by the progress overlay.
    std::atomic<bool> uploading { false };
    std::atomic<int> downloadProgress { 0 };

    // Stops of the worker that cancelled a connection in flight, and those that ran
    // out workerStopTimeoutMs and left the worker running.
    std::atomic<int> stopsCancellingAConnection { 0 }, stopsTimedOut { 0 };

    // The clock replies are stamped and aged with; tests replace it.
    juce::uint32 (*millisecondCounter)() = &juce::Time::getMillisecondCounter;

protected:
    // Time::getMillisecondCounter() when the worker last announced a request; 0 before.
    std::atomic<juce::uint32> lastAnnouncedMs { 0 };

private:
    // The upload's request, or an empty URL when it may not be sent.
    static juce::URL audioUploadRequest (const juce::File& audioFile, const juce::String& pack);
    ApiReply storeReply (const juce::URL& url, const juce::String& replyText);
    void startWorker();
    // Starts the worker for what was just queued, or lets the running one's next tick take it.
    void takeUpQueue();
    // Asks the worker to end, cancels its connection in flight and waits up to
    // workerStopTimeoutMs; a worker still running then is left to end by itself, as
    // killing it could leave the network library's locks held. Not on the worker.
    void stopWorker();
    juce::String postOnWorker (const juce::URL& url, int timeoutMs, bool parametersInBody = true);
    // Queues a post whose reply text the worker hands to onWorker (on the worker).
    void postThenHandleOnWorker (const juce::URL& url, int timeoutMs, std::function<void (const juce::String&)> onWorker,
                                 bool parametersInBody = true);
    // Queues job for the worker, which runs it in turn (it may post with postOnWorker)
    // and announces nothing. The next timer tick starts the worker: a job queued by a
    // message-thread job that also ends this client never runs.
    void queueJobOnWorker (std::function<void()> job);
    std::unique_ptr<WebConnection> openOnWorker (const juce::URL& url, bool parametersInBody, int timeoutMs);
    int reserveDownloadEntry();
    void releaseIfIdleSoon();

    juce::CriticalSection startStopLock;

    // Set by deleteOffMessageThread: a tick of a timer the worker restarted before it saw
    // the stop must not start it again while the client waits to be deleted.
    std::atomic<bool> handedOff { false };
    const std::shared_ptr<std::atomic<bool>> live { std::make_shared<std::atomic<bool>> (true) };

    // The worker's connection in flight, so that destruction can cancel it.
    juce::CriticalSection connectionLock;
    WebConnection* activeConnection = nullptr;

    // The client posting the crash log this one took; it ends with this one.
    std::unique_ptr<API_Adaptor> crashReporter;

    mutable juce::CriticalSection downloadsLock;
    std::vector<std::unique_ptr<WebDownloadTask>> downloads;
    // The target of the download the worker is connecting for: it has left the
    // queue but has no task yet, and still counts as downloading.
    juce::String connectingTarget;

    JUCE_DECLARE_NON_COPYABLE (API_Adaptor)
};

// A client that deletes itself once its queue has run dry; the main editor hands a new
// one to startSession each time it is created.
class API_Adaptor_Deleting  : public API_Adaptor,
                              public juce::DeletedAtShutdown
{
public:
    // Message thread: deletes this client, a full timer period after its last request
    // was announced (the framework may fire a restarted timer early).
    void processQueue() override;
};
