// The preset and audio search page of a processor: search box, mode button, the
// result view and the result table over one "results" tree, filled by a local pass
// on the page's own thread and by the store's replies to the shared web client.
// Everything runs on the message thread except the local pass, which works on copies
// and hands its lists back to the message thread for filing.
#pragma once

#include "browser/SearchBox.h"
#include "browser/SearchCols.h"
#include "browser/StoreOfflineNotice.h"
#include "browser/ValueTreeTable.h"
#include "ui/look/ColorShiftingComponent.h"
#include "web/ApiRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class API_Adaptor;
class InternalPlugin;
class MySharedData;

class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     public juce::Label::Listener,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener,
                     public juce::ValueTree::Listener,
                     public juce::Timer
{
public:
    // Builds the page for its processor and starts the first search with the text
    // the shared query already holds.
    explicit SearchLayout (InternalPlugin* owner);
    // Stops a running local pass (asked, never killed) before anything goes.
    ~SearchLayout() override;

    InternalPlugin* getOwner() const noexcept { return owner; }
    API_Adaptor* getApi() const noexcept { return api; }
    const juce::ValueTree& getResults() const noexcept { return results; }
    const juce::ValueTree& getFocused() const noexcept { return focused; }
    bool isAudioMode() const noexcept { return audioMode; }

    // results becomes a new empty "Results"; the result view follows the tree object.
    // The old results are let go later, a slice at a time (see releaseRetiredSlice).
    void clearResults();
    // clearResults, searchLocal, the web search with the kept query, updateModeButton.
    void newSearch();
    // Text and on-colour by the query kind; shown in audio mode unless "Library" is on.
    void updateModeButton();
    // Marks every entry of that id below tree "owned" and asks for its record.
    void markOwned (juce::ValueTree tree, int id);

    // Local search (SearchLayoutLocal.cpp). searchLocal restarts the pass when called
    // on the message thread and runs it on the page's own thread.
    void searchLocal();
    // Merges a web search reply's "presets" or "clips" into results. Message thread.
    void mergeResults (juce::ValueTree reply);
    // A new result pack takes the library's stored record of its id or name. Message thread.
    void fillPackInfo (juce::ValueTree pack);

    // The thread of one page's local passes: one pass per start.
    class SearchThread : public juce::Thread
    {
    public:
        explicit SearchThread (SearchLayout* page);
        ~SearchThread() override;
        void run() override;

    private:
        SearchLayout* page; // owns the thread

        JUCE_DECLARE_NON_COPYABLE (SearchThread)
    };

    // What the message thread hands a pass at a restart: the pass reads nothing else,
    // so no tree the message thread uses is touched on the search thread. Entries are
    // kept flat, each one's properties a run of one shared array whose names and texts
    // are shared with the source (a copy is a count, not a new string): a restart over
    // thousands of entries fills two arrays instead of building a tree for each.
    struct LocalPassJob
    {
        struct Entry
        {
            juce::Identifier type;
            int firstProperty = 0, numProperties = 0;
            juce::ValueTree copy; // a deep copy, made only for an entry with children
        };

        // Takes entry as it is now. Message thread.
        void add (const juce::ValueTree& entry);
        // Room for these entries, so a restart grows each array once.
        void reserveFor (const juce::Array<juce::ValueTree>& toAdd);
        // Entry i's property of that name, or nullptr. Any thread.
        const juce::var* find (int i, const juce::Identifier& name) const;
        // Entry i as a tree nothing else holds, as it was when added. Message thread.
        juce::ValueTree makeTree (int i) const;

        juce::uint32 generation = 0;
        juce::String text;                 // the query text at the restart
        juce::Array<Entry> entries;        // the source's entries at the restart, in order
        juce::Array<juce::NamedValueSet::NamedValue> properties;
        juce::File downloadsDir;
    };

    // What a pass hands back. Matches are in source order; filing (message thread)
    // adds them to results and removes the stale ones from the source.
    struct LocalPassOutcome
    {
        struct Match
        {
            int entry = -1;       // index into the job's entries
            juce::String packName; // "User" for an empty "pack", the folder below downloadsDir
            bool stale = false;   // no "id" and no file at "path"
        };

        juce::uint32 generation = 0;
        std::unique_ptr<LocalPassJob> job; // the job searched, handed back for filing
        juce::Array<Match> matches;
        bool complete = false; // false when the pass was asked to stop: dropped
    };

    // The pass's matching and file checks, on the search thread; checks the thread's
    // stop request between entries when thread is given. Reads only the job.
    static LocalPassOutcome matchLocalEntries (const LocalPassJob& job, juce::Thread* thread);

    // True from a restart until its outcome is filed, to the last slice, or dropped.
    // Message thread.
    bool isLocalPassPending() const noexcept { return localPassPending; }

    // True while trees of cleared results are still being let go. Message thread.
    bool isReleasingOldResults() const noexcept { return ! retiredTrees.isEmpty(); }

    // ColorShiftingComponent / Component
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void labelTextChanged (juce::Label* label) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void buttonClicked (juce::Button* button) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void timerCallback() override;

    // Whether the offline badge shows now: the flag is down and the client idle.
    bool isOfflineBadgeShown() const;
    // Where it is painted: the offline notice's badge row, never over the results.
    // Empty while it does not show, or while the notice has not followed the flag yet.
    juce::Rectangle<int> getOfflineBadgeBounds() const;
    // True from a new search until the store's answer to it (or the client's giving
    // up) has been seen. Message thread.
    bool isAwaitingStore() const noexcept { return awaitingStore; }
    // The badge's text at a time in milliseconds: one to four dots each side, a turn a second.
    static juce::String getOfflineBadgeText (juce::int64 millis);

    static constexpr int badgeTimerMs = 100;
    static constexpr int maxStoredReplies = 9; // more are purged before a scan

private:
    // Local pass hand-over (SearchLayoutLocal.cpp), all on the message thread but
    // runLocalPass. stopLocalPass asks a running pass to stop and waits for it without
    // holding presetSearchLock; its outcome is dropped.
    void stopLocalPass();
    void runLocalPass();   // search thread: takes the job, holds presetSearchLock for the pass
    void fileLocalPass();  // message thread: starts filing the newest outcome of the current generation
    void fileNextSlice();  // message thread: files what one slice's time allows; ends the filing when done
    void endFiling();      // message thread: drops what is left of a filing

    struct PassFiler : public juce::AsyncUpdater
    {
        explicit PassFiler (SearchLayout& p) : page (p) {}
        void handleAsyncUpdate() override { page.fileLocalPass(); }
        SearchLayout& page;
    };

    // Paces a filing's slices, so the loop serves input between them.
    struct FilingPacer : public juce::Timer
    {
        explicit FilingPacer (SearchLayout& p) : page (p) {}
        void timerCallback() override { page.fileNextSlice(); }
        SearchLayout& page;
    };

    struct Filing; // one outcome on its way into the results (SearchLayoutLocal.cpp)

    // Lets go of cleared results' trees for one slice's time, leaves first, so that
    // no single message frees thousands of them.
    void releaseRetiredSlice();

    struct RetiredPacer : public juce::Timer
    {
        explicit RetiredPacer (SearchLayout& p) : page (p) {}
        void timerCallback() override { page.releaseRetiredSlice(); }
        SearchLayout& page;
    };

    // Web replies and table choices.
    void handleApiChange();
    void handleTableChoice();
    void handleFocusedChange (const juce::Identifier& property);
    // True when the reply at this address and receive time was handled before; else
    // remembers it. A stored reply is handled once per page.
    bool wasHandled (const ApiReply& reply);
    // The newest answer to one of the page's store requests tells whether the store
    // can be reached: the shared flag follows it, and so do the notice and the badge.
    void noteStoreReachability (const std::vector<ApiReply>& stored);
    void updateOfflineNotice();
    juce::ValueTree findResultPack (const juce::String& name);

public:
    std::shared_ptr<MySharedData> sharedData;

private:
    InternalPlugin* owner = nullptr; // not owned; outlives the page
    API_Adaptor* api = nullptr;      // the library manager's client; not owned

    juce::ValueTree focused { "focused" }; // the table's focusedItem after construction
    juce::ValueTree results { "results" };

public:
    SearchBox searchBox { "search", "search" };
    ValueTreeTable table;
    juce::DrawableButton libraryButton { "Library", juce::DrawableButton::ImageFitted };
    juce::TextButton modeButton;
    SearchCols searchCols;
    StoreOfflineNotice offlineNotice;

private:
    bool audioMode = false;
    bool awaitingStore = false;

    struct HandledReply
    {
        juce::String address; // request text, with its parameters
        juce::uint32 receivedAt = 0;
    };
    juce::Array<HandledReply> handledReplies;
    HandledReply lastStoreAnswer; // the reply noteStoreReachability read last

    // Hand-over state: job and outcome under passLock; the rest on the message thread.
    juce::CriticalSection passLock;
    std::unique_ptr<LocalPassJob> pendingJob;
    std::unique_ptr<LocalPassOutcome> finishedOutcome;
    juce::uint32 passGeneration = 0;
    juce::ValueTree passSource;                // the tree the job's entries came from
    juce::Array<juce::ValueTree> passOriginals; // the source's entries at the restart
    bool localPassPending = false;
    PassFiler passFiler { *this };
    std::shared_ptr<Filing> filing;
    FilingPacer filingPacer { *this };
    // Cleared results on their way out: the last is the tree worked on, the ones
    // before it its ancestors.
    juce::Array<juce::ValueTree> retiredTrees;
    RetiredPacer retiredPacer { *this };

    SearchThread searchThread { this }; // first to go: stopped before the rest

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
