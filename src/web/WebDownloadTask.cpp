#include "web/WebDownloadTask.h"

#include "core/BrokenPipes.h"

#include <cstdio>

namespace
{
// Puts the finished temporary file in place. Another download of the same target may
// land at the same moment (two views showing one picture); the framework's move
// deletes a target that appeared after it looked and only then renames, so a reader
// in between would find no file at all. A POSIX rename replaces it in one step.
bool moveIntoPlace (const juce::TemporaryFile& temporary)
{
   #if JUCE_WINDOWS
    return temporary.overwriteTargetFileWithTemporary();
   #else
    return std::rename (temporary.getFile().getFullPathName().toRawUTF8(),
                        temporary.getTargetFile().getFullPathName().toRawUTF8()) == 0;
   #endif
}
} // namespace

WebDownloadTask::WebDownloadTask (std::unique_ptr<WebConnection> openedConnection,
                                  const juce::File& target,
                                  juce::URL::DownloadTaskListener* listenerToUse)
    : juce::Thread ("Web download"),
      connection (std::move (openedConnection)),
      listener (listenerToUse)
{
    jassert (connection != nullptr && connection->getStream() != nullptr);

    targetLocation = target;
    contentLength = connection->getStream()->getTotalLength();
    httpCode = connection->getStatusCode();
}

WebDownloadTask::~WebDownloadTask()
{
    if (! transferDone)
        cancel();

    // The transfer's read is cut short by the cancel and its loop checks the flag.
    waitForThreadToExit (stopTimeoutMs);
}

void WebDownloadTask::cancel()
{
    signalThreadShouldExit();
    connection->cancel();
}

void WebDownloadTask::start()
{
    startThread();
}

void WebDownloadTask::run()
{
    ignoreBrokenPipesOnThisThread();

    bool complete = false;

    {
        juce::TemporaryFile temporary (targetLocation, juce::TemporaryFile::useHiddenFile);

        if (httpCode >= 200 && httpCode < 300 && transfer (temporary.getFile()))
            complete = moveIntoPlace (temporary);
    }

    error = ! complete;
    finished = true;
    transferDone = true;

    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, complete);
}

bool WebDownloadTask::transfer (const juce::File& destination)
{
    auto* stream = connection->getStream();
    juce::FileOutputStream out (destination);

    if (out.failedToOpen())
        return false;

    constexpr int bufferSize = 0x8000;
    juce::HeapBlock<char> buffer (bufferSize);

    while (! threadShouldExit())
    {
        if (listener != nullptr)
            listener->progress (this, downloaded, contentLength);

        const auto wanted = contentLength < 0 ? (juce::int64) bufferSize
                                              : juce::jmin ((juce::int64) bufferSize, contentLength - downloaded);

        if (wanted <= 0)
            break;

        const auto got = stream->read (buffer.get(), (int) wanted);

        if (got <= 0)
            break;

        if (! out.write (buffer.get(), (size_t) got))
            return false;

        downloaded += got;
    }

    out.flush();

    if (threadShouldExit() || connection->hasFailed() || out.getStatus().failed())
        return false;

    return contentLength < 0 || downloaded == contentLength;
}
