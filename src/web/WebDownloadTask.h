// A download into a file, run on a thread of its own and reported to a listener.
//
// The bytes go to a hidden temporary file beside the target, which is moved into place
// only after a complete 2xx transfer; any failure deletes it, so a failed download never
// leaves an empty, partial or error-page file that would pass for the real one.
#pragma once

#include "web/WebConnection.h"

class WebDownloadTask  : public juce::URL::DownloadTask,
                         private juce::Thread
{
public:
    // connection: already opened. Call start() to begin the transfer.
    WebDownloadTask (std::unique_ptr<WebConnection> openedConnection,
                     const juce::File& target,
                     juce::URL::DownloadTaskListener* listener);

    // Cancels a running transfer and waits for it (its read ends on the cancel); a
    // cancelled task reports nothing.
    // A task whose transfer is done is only waited for, so its report still arrives.
    ~WebDownloadTask() override;
    // The most the destructor waits for the transfer's thread.
    static constexpr int stopTimeoutMs = 10000;

    void start();

    // Asks a running transfer to stop without waiting for it; the task reports nothing.
    // Any thread.
    void cancel();

    // Safe from any thread (the base class's flags are not).
    bool isTransferDone() const noexcept { return transferDone.load(); }

private:
    void run() override;
    bool transfer (const juce::File& destination);

    std::unique_ptr<WebConnection> connection;
    juce::URL::DownloadTaskListener* const listener;
    std::atomic<bool> transferDone { false };

    JUCE_DECLARE_NON_COPYABLE (WebDownloadTask)
};
