#include "plugin/MySharedData.h"

#include "account/AutoUpdater.h"
#include "browser/AudioPlayer.h"
#include "core/StoredTreeReader.h"
#include "effects/host/PluginListWindow.h"
#include "library/LibraryManager.h"
#include "plugin/CrashHandler.h"
#include "plugin/Defaults.h"
#include "ui/look/StyleSheet.h"

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// The process-wide holder behind getInstance. `alive` stays set until the old
// object's destructor has finished, so a new object never reads the files that
// the old one is still writing, and crash-handler install and removal never overlap.
struct InstanceHolder
{
    juce::SpinLock lock;
    std::weak_ptr<MySharedData> current;
    MySharedData* alive = nullptr;
};

InstanceHolder& instanceHolder()
{
    static InstanceHolder holder;
    return holder;
}

constexpr double defaultTempo = 120.0;
constexpr double fallbackSamplesPerBar = 44100.0;
constexpr int smallestBarNumerator = 2;
constexpr int largestBarNumerator = 20;
constexpr int libraryLockRetryMs = 100;

bool isStyleSheet (juce::LookAndFeel& lookAndFeel)
{
    return dynamic_cast<StyleSheet*> (&lookAndFeel) != nullptr;
}

// Set once the plug-in has made an editor: see MySharedData::mayUseDesktop.
std::atomic<bool> editorMade { false };

// A style sheet made to read colours from before the desktop may be used; it
// becomes the default when an editor is made. Message thread (or its lock).
juce::WeakReference<juce::LookAndFeel>& waitingStyleSheet()
{
    static juce::WeakReference<juce::LookAndFeel> sheet;
    return sheet;
}

// The default look-and-feel belongs to the message thread; from elsewhere the
// change is posted there.
void installStyleSheet (bool onlyWhenMissing)
{
    auto install = [onlyWhenMissing]
    {
        if (! MySharedData::mayUseDesktop())
            return; // the editor installs it

        auto* waiting = waitingStyleSheet().get();
        waitingStyleSheet() = nullptr;

        if (onlyWhenMissing && isStyleSheet (juce::LookAndFeel::getDefaultLookAndFeel()))
            return;

        juce::LookAndFeel::setDefaultLookAndFeel (waiting != nullptr ? waiting : new StyleSheet());
    };

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        install();
    else
        juce::MessageManager::callAsync (install);
}

// The look-and-feel processors take their palette and icons from: the default
// one, a StyleSheet installed first when missing; inside a host before any
// editor, the style sheet the editor will install. Message thread (or its lock).
juce::LookAndFeel* styleSheetLook()
{
    installStyleSheet (true);

    if (MySharedData::mayUseDesktop())
        return &juce::LookAndFeel::getDefaultLookAndFeel();

    if (waitingStyleSheet() == nullptr)
        waitingStyleSheet() = new StyleSheet(); // deleted at shutdown, if no editor took it

    return waitingStyleSheet().get();
}

// Runs fn where the look-and-feel may be touched: at once on the message thread
// or under its lock, elsewhere under the message manager lock. A host may build
// the plug-in on its own thread while the framework's message thread runs
// elsewhere (a VST3 on Linux without an editor). Nothing runs when a thread
// told to stop cannot have the lock.
void withMessageThreadRights (const std::function<void()>& fn)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
    {
        fn();
        return;
    }

    const juce::MessageManagerLock lock (juce::Thread::getCurrentThread());

    if (lock.lockWasGained())
        fn();
}

// Deletes the command manager when the message thread gets to it. A message
// that never runs (the message loop has ended for good) leaves it undeleted:
// its destructor would rebuild the desktop it signs off from.
struct CommandManagerDisposal final : juce::CallbackMessage
{
    explicit CommandManagerDisposal (std::unique_ptr<SharedCommandManager> managerToDelete)
        : manager (std::move (managerToDelete))
    {
    }

    ~CommandManagerDisposal() override { (void) manager.release(); }

    void messageCallback() override { manager.reset(); }

    std::unique_ptr<SharedCommandManager> manager;
};
} // namespace

std::shared_ptr<MySharedData> MySharedData::getExistingInstance()
{
    auto& holder = instanceHolder();
    const juce::SpinLock::ScopedLockType scope (holder.lock);
    return holder.current.lock();
}

std::shared_ptr<MySharedData> MySharedData::getInstance()
{
    auto& holder = instanceHolder();

    for (;;)
    {
        {
            const juce::SpinLock::ScopedLockType scope (holder.lock);

            if (auto existing = holder.current.lock())
                return existing;

            if (holder.alive == nullptr)
            {
                std::shared_ptr<MySharedData> made (new MySharedData(), [] (MySharedData* old)
                {
                    delete old;

                    auto& h = instanceHolder();
                    const juce::SpinLock::ScopedLockType retire (h.lock);
                    h.alive = nullptr;
                });

                holder.current = made;
                holder.alive = made.get();
                return made;
            }
        }

        // The last holder let go and the old object is still being destroyed.
        juce::Thread::yield();
    }
}

MySharedData::MySharedData()
{
    installStyleSheet (false);

    lastDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    sampleRate = 44100.0;
    blockSize = 512;

    midiHistory.fill (juce::MidiMessage::noteOn (1, 1, (juce::uint8) 127));

    moveOlderSettingsFile();

    autoUpdater = std::make_unique<AutoUpdater>();
    formatManager.addDefaultFormats();
    knownPluginList.addChangeListener (this);
    loadPluginList();
    installCrashHandler (userRoot.getChildFile ("crashLog"));
    loadUserData();
    unpackZipPacks();
}

MySharedData::~MySharedData()
{
    releaseCommandManager();
    autoUpdater.reset();
    knownPluginList.removeChangeListener (this);
    saveUserData();
    libraryManager.reset();
    audioPlayerMade = nullptr;
    audioPlayer.reset();
    removeCrashHandler();
}

void MySharedData::moveOlderSettingsFile()
{
    const auto oldFile = userRoot.getChildFile (getProductName() + ".");
    const auto newFile = settingsDir.getChildFile (getProductName() + ".settings");

    if (! oldFile.existsAsFile())
        return;

    if (newFile.exists() && ! newFile.deleteFile())
        return;

    settingsDir.createDirectory();
    oldFile.moveFileTo (newFile);
}

double MySharedData::getSamplesPerBarFor (double rate, const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    if (! std::isfinite (rate) || rate <= 0.0)
        return fallbackSamplesPerBar;

    const auto signature = position.getTimeSignature();

    if (! signature.hasValue())
        return fallbackSamplesPerBar;

    auto bpm = position.getBpm().orFallback (defaultTempo);

    if (! std::isfinite (bpm) || bpm <= 0.0)
        bpm = defaultTempo;

    const int numerator = juce::jlimit (smallestBarNumerator, largestBarNumerator, signature->numerator);
    return 60.0 / bpm * numerator * rate;
}

int MySharedData::getSamplesPerBar() const noexcept
{
    const auto position = playHead.getPosition();

    if (! position.hasValue())
        return (int) fallbackSamplesPerBar;

    const auto samples = getSamplesPerBarFor (sampleRate, *position);
    return (int) juce::jmin (samples, (double) std::numeric_limits<int>::max());
}

AudioPlayer* MySharedData::getAudioPlayer()
{
    if (auto* player = audioPlayerMade.load (std::memory_order_acquire))
        return player;

    const std::lock_guard<std::mutex> creation (audioPlayerCreation);

    if (audioPlayer == nullptr)
    {
        audioPlayer = std::make_unique<AudioPlayer>();
        audioPlayerMade.store (audioPlayer.get(), std::memory_order_release);
    }

    return audioPlayer.get();
}

LibraryManager* MySharedData::getLibraryManager()
{
    while (! libraryLock.tryEnter())
        juce::Thread::sleep (libraryLockRetryMs);

    if (libraryManager == nullptr)
        libraryManager = std::make_unique<LibraryManager>();

    auto* manager = libraryManager.get();
    libraryLock.exit();
    return manager;
}

AutoUpdater* MySharedData::getAutoUpdater()
{
    if (autoUpdater == nullptr)
        autoUpdater = std::make_unique<AutoUpdater>();

    return autoUpdater.get();
}

juce::ValueTree MySharedData::loadPluginSettings (const juce::String& pluginName)
{
    const bool plainFileName = pluginName.isNotEmpty() && pluginName != "." && pluginName != ".."
                               && ! pluginName.containsAnyOf ("/\\");

    if (! plainFileName)
        return {};

    // A refused file reads as a missing one.
    return StoredTreeReader::readTreeFromFile (midiMapsDir.getChildFile (pluginName));
}

void MySharedData::ensureStyleSheet()
{
    installStyleSheet (true);
}

bool MySharedData::mayUseDesktop()
{
    // Inside a host the display is the editor's. The framework's desktop
    // connects to the X server when first used (the default look-and-feel
    // lives there, and a font without a face of its own asks it), so until the
    // plug-in makes an editor nothing reaches it: a render without a display
    // must not hang on the life of a server it never uses. Our own app, and a
    // host that builds the processor in its own process, own their display.
    const auto wrapper = juce::PluginHostType::getPluginLoadedAs();
    return editorMade.load() || wrapper == juce::AudioProcessor::wrapperType_Undefined
           || wrapper == juce::AudioProcessor::wrapperType_Standalone;
}

bool MySharedData::openDesktopForEditor()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    editorMade = true;
    installStyleSheet (true);
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

StyleSheet* MySharedData::findStyleSheet()
{
    StyleSheet* sheet = nullptr;
    withMessageThreadRights ([&] { sheet = dynamic_cast<StyleSheet*> (styleSheetLook()); });
    return sheet;
}

juce::Colour MySharedData::findStyleSheetColour (int colourId, juce::Colour fallback)
{
    auto colour = fallback;

    withMessageThreadRights ([&]
                             {
                                 auto* lookAndFeel = styleSheetLook();

                                 if (lookAndFeel->isColourSpecified (colourId))
                                     colour = lookAndFeel->findColour (colourId);
                             });
    return colour;
}

void MySharedData::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &knownPluginList)
        writePluginList();
}

//==============================================================================
void MySharedData::releaseCommandManager()
{
    if (commandManager == nullptr)
        return;

    // The manager signs off from the desktop's focus listeners, which the message
    // thread walks: the last holder may be a host thread, so the manager goes
    // there. Posted, never waited for: the message thread may be waiting for this
    // thread. A menu that still holds it meanwhile no longer reaches this object.
    commandManager->setFirstCommandTarget (nullptr);
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread()
        || messageManager->currentThreadHasLockedMessageManager())
    {
        commandManager.reset();
        return;
    }

    (new CommandManagerDisposal (std::move (commandManager)))->post();
}

SharedCommandManager& MySharedData::getCommandManager()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (commandManager == nullptr)
    {
        commandManager = std::make_unique<SharedCommandManager>();
        commandManager->registerAllCommandsForTarget (this);
        commandManager->setFirstCommandTarget (this);
    }

    return *commandManager;
}

void MySharedData::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.add (managePluginsCommand);
}

void MySharedData::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID == managePluginsCommand)
        result.setInfo ("Manage Plugins", "Manage the plugin list", "General", 0);
}

bool MySharedData::perform (const InvocationInfo& info)
{
    if (info.commandID != managePluginsCommand)
        return false;

    // The window deletes itself when closed.
    new PluginListWindow();
    return true;
}
