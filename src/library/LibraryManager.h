// The sample library of the process, made on first use by the shared data.
//
// It keeps the user's samples and tracks, the processors' preset lists and the
// store's packs in trees under "Library", loads them from the library folder on
// its "Library Reader" thread and writes them back when it is destroyed.
//
// The trees change only on the message thread: listeners (views, tables) sit on
// them. The reader reads into trees of its own and posts them; the audio scanner
// builds entries on its thread and posts them in batches. libraryLock only keeps
// the reader and the scanner apart; nothing on the message thread takes it, so
// the message thread never waits for a worker that holds it.
#pragma once

#include "web/API_Adaptor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

namespace LibraryEntries
{
class Adopter;
}

class PackInstaller;


class LibraryManager  : public juce::ChangeBroadcaster,
                        public juce::ChangeListener,
                        public juce::ValueTree::Listener,
                        public juce::ComponentListener
{
public:
    // Any thread (the first sample player's). Makes the folders "Samples" and
    // "Samples/Downloads" under userRoot, reads "Settings" and starts the reader. Off
    // the message thread, listening to the web client and the pack-list request are
    // posted there; the start-up scan waits until the reader's trees are in.
    LibraryManager();

    // Waits for the reader and the scanner (neither is killed), then writes the files
    // whose content was loaded or missing; a file refused or not reached keeps its bytes.
    ~LibraryManager() override;

    //==============================================================================
    // Trees. Message thread, unless said otherwise.

    // Waits for the reader when its trees are not in yet, and takes them over. Every
    // message-thread operation on the content trees calls it first, so an early entry
    // is never wiped by the load.
    void ensureLoaded();
    // Whether the reader's trees have been taken over. Any thread.
    bool isLoaded() const noexcept { return loadApplied.load(); }

    // The child of "Packs" named after the product, created when missing.
    juce::ValueTree getOrCreateTree (const juce::String& productName);
    // The child of "Presets" named after the processor, created when missing.
    juce::ValueTree getPresetList (const juce::String& processorName);

    // The folders the user chose; replaces the "Sample" and "Track" entries (store clips
    // stay) with a new scan of them and of the download folders, so what the store
    // brought is listed as after a start. A folder given twice is scanned once.
    void setScanFolders (const juce::StringArray& folders);
    // The start-up scan: folder (kept under "directories") plus the download folders.
    void scanLibraryFolders (const juce::File& folder);
    juce::StringArray getScanFolders() const { return scanFolders; }
    // Where the store's audio lands, walked by every scan after the folders asked for:
    // userRoot / "Samples" / "Downloads" and downloadsDir. Any thread.
    static juce::Array<juce::File> downloadFolders();

    // Hands out the next "UID", from 10000 up to lastUid, then from 10000 again.
    int nextUid();
    int peekNextUid() const noexcept { return uidCounter; }

    //==============================================================================
    // Entries and menus (LibraryEntries.cpp).

    // Scanner thread: the entry for an audio file (a "Sample" under 60 s, else a
    // "Track"), built apart from the trees; invalid when the file is not added.
    juce::ValueTree addAudioFile (const juce::String& path);
    juce::ValueTree addSample (const juce::String& path);
    juce::ValueTree addTrack (const juce::String& path);
    // Completes an entry from its audio file; untouched when the file is unreadable.
    void fillEntryFromFile (juce::ValueTree& entry);

    // Message thread: an entry the scanner built, looked up in its tree by "path": a
    // known one keeps its "UID" and gets the new properties, a new one is numbered and
    // appended. Returns the entry in the library.
    juce::ValueTree mergeScannedEntry (const juce::ValueTree& entry);

    // Scanner thread hand-over: the batch is merged on the message thread (after the
    // reader's trees are in), in order, as one message with one change message. A batch
    // handed over before a newer scan started is dropped. Any thread; never waits for
    // the message thread.
    void postScannedEntries (juce::Array<juce::ValueTree> entries);

    // The samples grouped by artist (item ids "UID" + 100000), the tracks grouped by
    // artist (item ids "UID"). Both sort their tree by "artist" in place.
    juce::PopupMenu buildLibraryMenu();
    juce::PopupMenu buildArtistMenu();
    // The track whose "UID" is uid; invalid when none is.
    juce::ValueTree getTrack (int uid);

    // The first tree under "Library" whose "path", else whose "audioFile", is path;
    // invalid when none is.
    juce::ValueTree findSampleByPath (const juce::String& path);

    // A new "Scan for Audio" window (a ScanForAudioWindow) over this library, owned by
    // the caller.
    std::unique_ptr<juce::DocumentWindow> createScanWindow();

    //==============================================================================
    // Store replies, packs and clips. Message thread.

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Downloads a web link into the library; a downloaded ".zip" is unpacked into
    // userRoot on the "Pack Installer" thread, and a pop-up says how it went. Links
    // the web client refuses send nothing. An install cut short (the library destroyed,
    // the process ended) is done again when a library next starts.
    void downloadToLibrary (const juce::URL& url);

    // Merges one store pack record ("id" and "name" needed) into the product's list.
    void addPack (const juce::String& productName, const juce::ValueTree& pack);
    // The product's pack by name or by id; when missing, an invalid tree, and the
    // store is asked for it.
    juce::ValueTree getPack (const juce::String& productName, const juce::String& packName);
    juce::ValueTree getPackById (const juce::String& productName, int packId);
    // The entry with that store id or "UID"; when none, a new "clip" asked of the store.
    juce::ValueTree getClip (int id);

    // The product name of sample packs.
    static constexpr const char* samplePackProduct = "Sample Player";

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

    //==============================================================================
    juce::StringArray scanFolders;
    juce::ValueTree libraryTree { "Library" };
    juce::ValueTree samplesTree { "Samples" };
    juce::ValueTree tracksTree { "Tracks" };
    juce::ValueTree presetsTree { "Presets" };
    juce::ValueTree packsTree { "Packs" };
    juce::ValueTree searchResultsTree { "searchResults" };

    // Reads the four content files on the "Library Reader" thread.
    class LibraryReader;
    std::unique_ptr<LibraryReader> reader;

private:
    struct Lifeline;
    // Also relays the web client's change messages; declared before the client, so
    // it outlives it.
    std::shared_ptr<Lifeline> lifeline;

public:
    API_Adaptor webClient;
    juce::AudioFormatManager formatManager;

    // Held by the reader for its whole run and by the scanner for a whole scan.
    juce::CriticalSection libraryLock;

    // The running or last "Audio Scanner" thread.
    std::unique_ptr<juce::Thread> scanner;
    // Called on the scanner's thread before each folder entry it looks at (a file or
    // a folder); set before a scan starts. Lets a test hold a walk where it wants it.
    std::function<void()> beforeScannedEntry;
    // Called on the "Pack Installer" thread before each entry of a pack and each chunk
    // of one; set before the first pack is handed over. Lets a test hold an install.
    std::function<void()> beforePackStep;

    // Next "UID". Message thread only (the reader's stored value is taken over there).
    int uidCounter = firstUid;

    static constexpr int firstUid = 10000;
    // The highest number whose sample menu id (number + 100000) is still an int.
    static constexpr int lastUid = std::numeric_limits<int>::max() - 100000;
    static constexpr const char* contentFileNames[] = { "Samples", "Tracks", "Presets", "Packs" };

    // What became of each content file at load; only Loaded and Missing are written back.
    enum class FileLoad { notReached, missing, loaded, refused };

private:
    struct LoadResult;

    void readSettings (const juce::ValueTree& settings);
    void writeSettings (juce::ValueTree& settings) const;
    void writeLibraryFiles();
    void applyLoadResult();
    // The loaded "Samples" counter, when in range; else one past the highest number in use.
    int storedCounter() const;
    void startUpOnMessageThread();
    void postToMessageThread (std::function<void (LibraryManager&)> job);

    // The one place a scan starts: replaces the scanner with a new one over folders.
    void startScan (const juce::StringArray& folders);
    // Makes the "Audio Scanner" thread over folders (LibraryEntries.cpp); it takes
    // libraryLock for its scan and hands entries over through postScannedEntries.
    std::unique_ptr<juce::Thread> createScanner (const juce::StringArray& folders);

    void handleReply (const ApiReply& reply, bool& endCallback);
    void installArchive (const ApiReply& reply);
    PackInstaller& installer();
    juce::ValueTree& treeNamed (const juce::String& name);

    std::atomic<bool> loadApplied { false };
    // Counts scans started; a batch carries the count it was handed over under.
    std::atomic<juce::uint32> scanGeneration { 0 };
    std::unique_ptr<LibraryEntries::Adopter> adopter; // message thread, made on first merge
    std::unique_ptr<PackInstaller> packInstaller;      // made by the first download of a pack
    bool startUpScanPending = false; // the start-up scan waits for the reader's trees
    bool shuttingDown = false;
    FileLoad fileLoads[4] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
