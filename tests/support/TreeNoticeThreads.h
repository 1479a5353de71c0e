// Counts the notices a tree sends its listeners, by whether they came on the
// message thread. A tree the message thread keeps and listens to must hear
// nothing on another thread: its listener lists are not thread-safe.
// Make and destroy it on the message thread.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace testing_support
{
class TreeNoticeThreads : private juce::ValueTree::Listener
{
public:
    explicit TreeNoticeThreads (const juce::ValueTree& treeToWatch) : watched (treeToWatch) { watched.addListener (this); }
    ~TreeNoticeThreads() override { watched.removeListener (this); }

    int elsewhere() const noexcept { return offMessageThread.load(); }

private:
    void note() noexcept
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { note(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { note(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { note(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { note(); }
    void valueTreeParentChanged (juce::ValueTree&) override { note(); }
    void valueTreeRedirected (juce::ValueTree&) override { note(); }

    juce::ValueTree watched;
    std::atomic<int> offMessageThread { 0 };
};
} // namespace testing_support
