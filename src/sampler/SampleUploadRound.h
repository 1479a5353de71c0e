// The pad uploads one save starts, told of together: a project of six pads whose
// uploads fail gets one pop-up naming the six files, not six pop-ups.
//
// A save that builds several pads' states holds a Scope around them on its
// thread (the message thread, or the host's when no message loop is left); each
// pad's upload joins the scope's round. Once the scope has ended and every
// upload of the round has been answered, the files that failed and have not been
// told of before in this process are named in one pop-up. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

class SampleUploadRound : public std::enable_shared_from_this<SampleUploadRound>
{
public:
    class Scope
    {
    public:
        // Opens a round on this thread, or joins the one a caller further up opened.
        Scope();
        ~Scope();

    private:
        // Set only in the outermost scope, which owns the round.
        std::shared_ptr<SampleUploadRound> round;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    // The round an upload starting now on this thread belongs to: the open scope's,
    // else a round of its own that ends with that upload.
    static std::shared_ptr<SampleUploadRound> join();

    // One more upload under way.
    void expect();
    // An upload's answer: the file went up, or it did not.
    void answered (const juce::String& path, bool uploaded);
    // An upload whose answer will never come (its pad is gone).
    void abandoned();

    // The pop-up's text for the names of the files that did not go up: as many
    // names as keep it within maxTextLength characters, then how many more.
    static juce::String failureText (const juce::StringArray& fileNames);
    static constexpr int maxTextLength = 80;

private:
    SampleUploadRound() = default;

    void close();
    // Tells the round's failures once nothing more can join or answer.
    void tellIfDone (std::unique_lock<std::mutex>& held);

    std::mutex lock;
    int pending = 0;
    bool open = true;
    bool told = false;
    juce::StringArray failedPaths;
};
