#include "sampler/SampleUploadRound.h"

#include "core/DisplayMessage.h"

namespace
{
// A plain pointer: a thread-local with a destructor would keep this module
// loaded for as long as its thread lives. The outermost Scope owns the round.
thread_local SampleUploadRound* openRound = nullptr;

// The files whose failure this process has not told of yet, now marked as told:
// the next saves try a file again, and a host that autosaves every few minutes
// would otherwise bring the same names each time.
juce::StringArray notToldBefore (const juce::StringArray& paths)
{
    static std::mutex toldLock;
    static juce::StringArray toldPaths;

    const std::lock_guard<std::mutex> hold (toldLock);
    juce::StringArray fresh;

    for (const auto& path : paths)
        if (! toldPaths.contains (path))
        {
            toldPaths.add (path);
            fresh.add (path);
        }

    return fresh;
}
} // namespace

SampleUploadRound::Scope::Scope()
{
    if (openRound != nullptr)
        return;

    round = std::shared_ptr<SampleUploadRound> (new SampleUploadRound());
    openRound = round.get();
}

SampleUploadRound::Scope::~Scope()
{
    if (round == nullptr)
        return;

    openRound = nullptr;
    round->close();
}

std::shared_ptr<SampleUploadRound> SampleUploadRound::join()
{
    if (openRound != nullptr)
        return openRound->shared_from_this();

    std::shared_ptr<SampleUploadRound> own (new SampleUploadRound());
    own->open = false;
    return own;
}

void SampleUploadRound::expect()
{
    const std::lock_guard<std::mutex> hold (lock);
    ++pending;
}

void SampleUploadRound::answered (const juce::String& path, bool uploaded)
{
    std::unique_lock<std::mutex> hold (lock);

    if (! uploaded)
        failedPaths.addIfNotAlreadyThere (path);

    pending = juce::jmax (0, pending - 1);
    tellIfDone (hold);
}

void SampleUploadRound::abandoned()
{
    std::unique_lock<std::mutex> hold (lock);
    pending = juce::jmax (0, pending - 1);
    tellIfDone (hold);
}

void SampleUploadRound::close()
{
    std::unique_lock<std::mutex> hold (lock);
    open = false;
    tellIfDone (hold);
}

void SampleUploadRound::tellIfDone (std::unique_lock<std::mutex>& held)
{
    if (open || pending > 0 || told)
        return;

    told = true;
    const auto failed = failedPaths;
    held.unlock();

    if (failed.isEmpty())
        return;

    auto namesOf = [] (const juce::StringArray& paths)
    {
        juce::StringArray names;

        for (const auto& path : paths)
            names.add (juce::File (path).getFileName());

        return names;
    };

    juce::Logger::writeToLog ("Sample upload failed, kept on this computer only: " + namesOf (failed).joinIntoString (", "));

    if (const auto fresh = notToldBefore (failed); ! fresh.isEmpty())
    {
        // In the order a file list shows them, whichever pad's answer came first.
        auto names = namesOf (fresh);
        names.sortNatural();
        showDisplayMessage (failureText (names));
    }
}

juce::String SampleUploadRound::failureText (const juce::StringArray& fileNames)
{
    const auto count = fileNames.size();

    if (count == 1)
        return "Sample upload failed, kept on this computer only: " + fileNames[0];

    // A pop-up is one short line as wide as its text: the names that fit, then
    // how many more (the log names them all).
    auto text = juce::String (count) + " sample uploads failed: " + fileNames[0];
    int named = 1;

    for (; named < count; ++named)
    {
        const auto rest = count - named - 1;
        const auto longer = text + ", " + fileNames[named];

        if ((rest > 0 ? longer.length() + (int) juce::String (" and 99 more").length() : longer.length()) > maxTextLength)
            break;

        text = longer;
    }

    return named < count ? text + " and " + juce::String (count - named) + " more" : text;
}
