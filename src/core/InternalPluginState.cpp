// The processor's state tree: building it, the host's state calls, reading
// host and preset blocks (binary stream or the older XML block), handing a
// tree over to the load-save thread, inner processors' states, the initial
// load trigger, "Live" mode and "Live" gesture following.
//
// Threads: the host's state calls on the host's thread; the hand-over from any
// thread; dispatch on the message thread. No call here waits for a run
// except to stop one before a new tree replaces the pending one. The trees
// ("meta", "state", the asset record) are the message thread's: another
// thread hands the work on them to the message thread as a job and waits,
// and a load-save thread told to stop takes its job back.
#include "core/InternalPlugin.h"
#include "plugin/ProductIdentity.h"
#include "core/MessageThreadJob.h"
#include "core/StoredTreeReader.h"

#include "effects/host/EffectsHost.h"

namespace
{
const juce::Identifier sessionId ("session");
const juce::Identifier assetId ("asset");
const juce::Identifier idId ("id");
const juce::Identifier productVersionId ("product_version");
const juce::Identifier loadedId ("loaded");

constexpr juce::uint32 xmlBlockMagic = 0x21324356; // "VC2!" read little-endian
constexpr int xmlHeaderSize = 8;
constexpr int handOverStopMs = 5000;

constexpr juce::uint32 liveColour = 0xffadd8e6;
constexpr juce::uint32 notLiveColour = 0xffffd700;

constexpr int applyMode = 2;
constexpr int initialLoadMode = 0;

// The XML text of an older XML block, or null when the block is not one or
// its text does not parse.
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < xmlHeaderSize + 1)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return {};

    const auto declared = juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declared == 0 || (declared & 0x80000000u) != 0)
        return {};

    const auto available = (juce::uint32) (sizeInBytes - xmlHeaderSize);
    const auto length = juce::jmin (declared, available);

    return StoredTreeReader::parseXml (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + xmlHeaderSize), (int) length));
}
} // namespace

//==============================================================================
juce::ValueTree InternalPlugin::createStateTree (bool withSession)
{
    juce::ValueTree tree (getStateIdentifier());
    tree.copyPropertiesFrom (meta, nullptr);

    for (const auto& child : meta)
        tree.appendChild (child.createCopy(), nullptr);

    if (withSession)
    {
        auto session = tree.getOrCreateChildWithName (sessionId, nullptr);
        saveSessionState (session);
    }

    enabledParam.saveState (tree);

    for (int i = 0; i < getParameterCount(); ++i)
    {
        auto* p = getParameterById (i);

        if (p->saveMode == 0 || (p->saveMode == 1 && withSession))
            p->saveState (tree);
    }

    node.saveState (tree);
    saveExtraState (tree);
    return tree;
}

void InternalPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    juce::MemoryOutputStream out (destData, false);

    // The trees belong to the message thread: it builds the copy, any thread
    // writes it out. Only a message loop that has stopped leaves the building
    // here, where nothing else uses the trees any more.
    juce::ValueTree tree;

    if (! MessageThreadJob::run ([this, &tree] { tree = createStateTree (true); }, MessageThreadJob::Wait::untilDone))
        tree = createStateTree (true);

    tree.writeToStream (out);
}

void InternalPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Before anything of it is taken up: a default preset asked for earlier is not loaded over it.
    hostStateGiven = true;
    restoreState (data, sizeInBytes, true);
}

void InternalPlugin::restoreState (const void* data, int sizeInBytes, bool keepSession)
{
    stateRestored = true;

    if (auto xml = readXmlBlock (data, sizeInBytes))
    {
        restoreFromXml (*xml, keepSession);
        return;
    }

    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Read in place: the host's bytes are not copied.
    loadPresetTree (StoredTreeReader::readTree (data, (size_t) sizeInBytes), keepSession);
}

void InternalPlugin::restoreFromXml (const juce::XmlElement& xml, bool keepSession)
{
    loadPresetTree (juce::ValueTree::fromXml (xml), keepSession);
}

void InternalPlugin::loadPresetTree (juce::ValueTree tree, bool keepSession)
{
    if (! tree.isValid())
        return;

    // A run that outlasts the wait takes the new tree up when it ends.
    if (juce::Thread::getCurrentThread() != loadSaveThread.get())
        loadSaveThread->stopRun (handOverStopMs);

    // "state", "meta" and its asset child belong to the message thread: they are
    // listened to. A load-save thread told to stop hands nothing over.
    MessageThreadJob::run ([this, &tree, keepSession] { takeUpPresetTree (tree, keepSession); });
}

void InternalPlugin::takeUpPresetTree (juce::ValueTree& tree, bool keepSession)
{
    mergePresetInfo (tree);

    if (auto asset = tree.getChildWithName (assetId); asset.isValid() && asset.hasProperty (idId))
        applyAssetReply (asset);

    if (! keepSession)
        if (auto session = tree.getChildWithName (sessionId); session.isValid())
            tree.removeChild (session, nullptr);

    // The host's project: a preset still waiting for its download is not loaded over it when it arrives.
    if (keepSession)
        lastRequestedPreset.clear();

    {
        const juce::ScopedLock sl (stateHandOverLock);
        state = tree;
    }

    // What a fresh instance told the host before the host's first restore may
    // come back from it afterwards. Only then: after a later restore (a host's
    // undo or compare) the host's next write of an older value is the user's.
    // Any other tree taken up (a preset, a later restore) sets values of its own.
    if (isRoot && keepSession && ! std::exchange (hostRestoreTakenUp, true))
    {
        for (int i = 0; i < getParameterCount(); ++i)
            if (auto* p = getParameterById (i); p->isHosted())
                p->restoreSupersedesToldValue();

        olderNoticeTicksSinceHandOver = -1;
        olderNoticeWindowOpen = true;
    }
    else if (isRoot)
    {
        endOlderNoticeWatches();
    }

    // Hosts read their parameters back as soon as the restore call returns.
    applyHostVisibleValues (tree);

    if (isRoot)
        for (int i = 0; i < getParameterCount(); ++i)
            if (auto* p = getParameterById (i); p->isHosted())
                p->handOverState();

    if (isRoot && (float) (double) tree.getProperty (productVersionId, 0.0) != productVersion)
        requestPresetInfo (false);

    stateHandOverPending = true;
    offlineWaitSpent = false;
    loadRequest.sendChangeMessage();
}

void InternalPlugin::followOlderNoticeWindow()
{
    // Counted from the first block seen once the restore's run has ended: a
    // notice the host queued for the processor came with a block before, and
    // its timers have had many ticks. A host that processes nothing has not
    // handed its queue over yet.
    if (isLoadingState())
    {
        olderNoticeTicksSinceHandOver = -1;
        return;
    }

    if (++olderNoticeTicksSinceHandOver >= olderNoticeWindowTicks)
        endOlderNoticeWatches();
}

void InternalPlugin::endOlderNoticeWatches()
{
    olderNoticeWindowOpen = false;

    for (int i = 0; i < getParameterCount(); ++i)
        if (auto* p = getParameterById (i); p->isHosted())
            p->endOlderNoticeWatch();
}

void InternalPlugin::applyHostVisibleValues (const juce::ValueTree& tree)
{
    if (! isRoot)
        return;

    // The run sets the same values again, in its own order, with everything else.
    // A copy: loading adds a child for each parameter it lacks, and "state" is listened to.
    auto values = tree.createCopy();
    const bool withSession = values.getChildWithName (sessionId).isValid();

    for (int i = 0; i < getParameterCount(); ++i)
    {
        auto* p = getParameterById (i);

        if (p->isHosted() && (p->saveMode == 0 || (p->saveMode == 1 && withSession)))
            p->loadState (values);
    }

    // The host reads its own copies as soon as the restore call returns: an
    // unchanged value it set raw (a button's 0.7 held as on) or a notice of an
    // older value sent just before this job must not be what it reads.
    for (int i = 0; i < getParameterCount(); ++i)
        if (auto* p = getParameterById (i); p->isHosted())
            p->tellHostLoadedValueNow();
}

//==============================================================================
void InternalPlugin::saveStateInto (juce::ValueTree& parent)
{
    // The container's tree is its own copy; ours are the message thread's.
    juce::ValueTree tree;

    if (! MessageThreadJob::run ([this, &tree] { tree = createStateTree (false); }, MessageThreadJob::Wait::untilDone))
        tree = createStateTree (false);

    parent.addChild (tree, 0, nullptr);
}

void InternalPlugin::loadStateFrom (juce::ValueTree parent)
{
    loadSaveThread->stopRun (handOverStopMs);

    // The container's load-save thread replaces trees the message thread owns.
    MessageThreadJob::run ([this, &parent]
                           {
                               // A copy of our part: "state" is kept and listened to here, and
                               // the container's tree goes on the container's thread, which
                               // would otherwise reach our tree's listeners as it goes.
                               auto child = parent.getChildWithName (getStateIdentifier()).createCopy();

                               resetPresetTrees();
                               mergePresetInfo (child);
                               applyAssetReply (child.getChildWithName (assetId));

                               if (child.isValid())
                                   loadPresetTree (child, false);
                           });
}

//==============================================================================
void InternalPlugin::beginInitialLoad()
{
    if (! isRoot || settings.getNumProperties() > 0)
        return;

    settings.setProperty (loadedId, true, nullptr);

    if (! tearingDown)
        loadSaveThread->request (initialLoadMode);
}

void InternalPlugin::setLive (bool live)
{
    enabledParam.getValueObject()->setColour (juce::Colour (live ? liveColour : notLiveColour));

    if (liveParam.getValue() != 0.0f && ! live && enabledParam.getPlainValue() != 1.0f)
        enabledParam.setNormalisedValue (enabledParam.getNormalisableRange().convertTo0to1 (1.0f), true, 0.0);

    liveParam.setPlainValue (live ? 1.0f : 0.0f);
    enabledParam.buttonMode = live ? 2 : 1; // momentary while live, else a toggle
    enabledParam.sendChangeMessage();
}

bool InternalPlugin::isInGesture (int parameterIndex) const noexcept
{
    return juce::isPositiveAndBelow (parameterIndex, numGestureFlags) && gestureFlags[(size_t) parameterIndex].load();
}

void InternalPlugin::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (! juce::isPositiveAndBelow (parameterIndex, numGestureFlags))
        return;

    // A gesture begun twice counts once, as does its end.
    if (gestureFlags[(size_t) parameterIndex].exchange (gestureIsStarting) != gestureIsStarting)
        openGestures += gestureIsStarting ? 1 : -1;

    if (liveParam.getValue() == 0.0f)
        return;

    // While live, "Enabled" is on exactly while the user holds a parameter. The
    // other thread may set it between our look and our write: look once more after.
    for (int pass = 0; pass < 2; ++pass)
    {
        const bool active = openGestures.load() > 0;

        if ((enabledParam.getValue() != 0.0f) == active)
            return;

        const float target = active ? 1.0f : 0.0f;

        enabledParam.beginGesture();

        if (enabledParam.getPlainValue() != target)
            enabledParam.setNormalisedValue (enabledParam.getNormalisableRange().convertTo0to1 (target), true, 0.0);

        enabledParam.endGesture();
    }
}

//==============================================================================
void InternalPlugin::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &loadRequest)
    {
        // Under the lock a teardown sets tearingDown with: a destructor on another
        // thread goes on only once this has ended.
        const juce::ScopedLock sl (stateHandOverLock);

        if (! tearingDown)
        {
            // The run gets a tree of its own: "state" stays the message thread's.
            loadSaveThread->request (applyMode, state.createCopy());
        }
        else
        {
            stateHandOverPending = false;
        }
    }
    else if (source == &blockJobsPosted)
    {
        runBlockJobs();
    }
    else if (source == &apiClient)
    {
        handleApiReplies();
    }
    else if (source == &liveParam)
    {
        setLive (liveParam.getValue() != 0.0f);
    }
    else if (effectsHost != nullptr && source == effectsHost.get())
    {
        if (auto* head = getPlayHead())
            effectsHost->setPlayHead (head);
    }
}
