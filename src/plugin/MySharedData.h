// The one object that every plug-in instance in the host process shares: the
// user tree, the known-effects list, the play head with the bar arithmetic, the
// MIDI history and the on-demand library manager and preview player.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include "effects/host/CustomPlayHead.h"
#include "plugin/ProductIdentity.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class AudioPlayer;
class AutoUpdater;
class LibraryManager;
class StyleSheet;

// The shared command manager. Menus hold it by a plain pointer and it must go
// on the message thread, so it may outlive the shared data for a moment: a
// weak reference tells whether it still exists. Message thread only.
class SharedCommandManager : public juce::ApplicationCommandManager
{
    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedCommandManager)
};

class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget
{
public:
    // The shared commands.
    enum CommandIds
    {
        managePluginsCommand = 204 // opens a new "Available Plugins" window
    };

    // The live object, built when none is alive (any thread, normally the one
    // that builds the first processor). Construction runs under a spin lock, so
    // a second caller waits for it; never call this on the audio thread.
    static std::shared_ptr<MySharedData> getInstance();

    // The live object, or null when none is alive; never builds one. Any thread but audio.
    static std::shared_ptr<MySharedData> getExistingInstance();

    ~MySharedData() override;

    // Samples in one bar at the play head's tempo and time signature. Audio
    // thread safe: no lock, no allocation.
    int getSamplesPerBar() const noexcept;

    // The same bar rule for a given rate and host position, untruncated.
    static double getSamplesPerBarFor (double sampleRate,
                                       const juce::AudioPlayHead::PositionInfo& position) noexcept;

    // Made on first request. The root processor's prepare call normally asks first.
    AudioPlayer* getAudioPlayer();

    // Made on first request under libraryLock; a caller that finds the lock
    // taken retries every 100 ms.
    LibraryManager* getLibraryManager();

    // The updater the constructor made, or a new one when none exists. Message thread.
    AutoUpdater* getAutoUpdater();

    // The tree stored in midiMapsDir under a plain file name; invalid when the
    // name is not one or no such file exists.
    static juce::ValueTree loadPluginSettings (const juce::String& pluginName);

    // Makes a StyleSheet the framework's default look-and-feel unless one is
    // already. Inside a host, until an editor is made, this leaves the desktop
    // (and with it the display) alone: openDesktopForEditor installs it then.
    static void ensureStyleSheet();

    // False inside a host until an editor is made: nothing may reach the
    // framework's desktop then, which connects to the display. Any thread.
    static bool mayUseDesktop();

    // Called as an editor is made, before its views (message thread, or under
    // the message manager lock): the plug-in uses the desktop from now on, and
    // a StyleSheet becomes the default. False when no display could be had.
    static bool openDesktopForEditor();

    // A colour of the installed StyleSheet (installed first when missing), or
    // fallback when it has none. Any thread: the look-and-feel is the message
    // thread's, so elsewhere this waits for the message manager lock, and gives
    // fallback when a thread told to stop cannot have it. Inside a host before
    // any editor, the colour of the style sheet the editor will install.
    static juce::Colour findStyleSheetColour (int colourId, juce::Colour fallback);

    // The installed StyleSheet (installed first when missing), as
    // findStyleSheetColour finds it, for processors that copy its icons; null
    // when the default look-and-feel is another or the lock could not be had.
    static StyleSheet* findStyleSheet();

    // Writes "plugins.xml" whenever the known-effects list changes. Message thread.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // User tree and its file (message thread, no lock).
    void loadUserData();
    void saveUserData();
    void clearUserData();
    void setUserData (const juce::ValueTree& reply);
    juce::String getUserEmail() const;
    int getUserId() const;
    juce::String getUserName() const;
    float getBalance() const;
    juce::ValueTree getProductUserTree();
    void saveWindowSize (const juce::String& windowName, juce::Rectangle<int> bounds);
    juce::Rectangle<int> getWindowSize (const juce::String& windowName);
    bool isAdminUser() const;

    // Extracts the pack archives lying directly in userRoot, then deletes them; one
    // that does not install whole is kept in failedPacksFolder, logged, and named in a
    // notice for the first editor.
    void unpackZipPacks();

    // Texts for the user that came up while no editor may have been open (a dropped
    // pack that failed): the first editor on screen shows them in the pop-up, once.
    // Any thread.
    void addEditorNotice (const juce::String& text);
    juce::StringArray takeEditorNotices();

    // The formats the plug-in list window scans with (the framework's
    // defaults). Slots never load what a scan finds: their own manager is empty.
    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formatManager; }

    // Made at the first call, with the shared data as its command target: the
    // manager registers with the desktop, so only the message thread may make
    // it. It is also deleted there, whichever thread lets go of the shared data.
    SharedCommandManager& getCommandManager();

    // Command target: the shared commands, and nothing after this target.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // Known-effects list.
    void loadPluginList();
    void resetPluginList();
    juce::Array<juce::PluginDescription> getEffectPluginList() const;

    juce::ValueTree userData { "userData" };
    juce::KnownPluginList knownPluginList;

    static constexpr int midiHistorySize = 20;
    std::array<juce::MidiMessage, midiHistorySize> midiHistory;
    // The slot the next message overwrites. Audio threads of several instances
    // claim slots: see claimMidiHistorySlot.
    std::atomic<int> midiHistoryIndex { 0 };

    // The slot for one message, the index moved on past it. Lock-free.
    int claimMidiHistorySlot() noexcept
    {
        auto slot = midiHistoryIndex.load (std::memory_order_relaxed);

        while (! midiHistoryIndex.compare_exchange_weak (slot, (slot + 1) % midiHistorySize, std::memory_order_relaxed))
        {
        }

        return slot;
    }

    CustomPlayHead playHead;
    // Set by the prepare calls, read by every audio thread in the process.
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<int> blockSize { 512 };
    juce::File lastDirectory;

    std::unique_ptr<AudioPlayer> audioPlayer;
    std::unique_ptr<AutoUpdater> autoUpdater;
    std::unique_ptr<LibraryManager> libraryManager;
    juce::CriticalSection libraryLock;

    bool debugMode = false;
    bool onlineFlag = true;

private:
    MySharedData();

    void moveOlderSettingsFile();
    void writePluginList();
    void releaseCommandManager();

    juce::AudioPluginFormatManager formatManager;
    std::unique_ptr<SharedCommandManager> commandManager;

    // The block loop asks for the player too: once made, it is read without a lock.
    std::atomic<AudioPlayer*> audioPlayerMade { nullptr };
    std::mutex audioPlayerCreation;

    std::mutex editorNoticesLock;
    juce::StringArray editorNotices;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MySharedData)
};

// Adds the 20 internal effects to a list; entries already there are replaced in place.
void addInternalEffects (juce::KnownPluginList& list);

// The version stored in the product child of the user tree (8.3 as a float).
constexpr float userDataProductVersion = 8.3f;
