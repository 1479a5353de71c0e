// The "Plug Load-Save Thread": applies handed-over states (mode 2) and the
// root's initial settings load (mode 0) while the block loop outputs silence,
// and saves the current preset (mode 3).
//
// Threads: requests come from any thread; runs happen on the load-save
// thread under pluginLock. The thread is never killed: every stop is a
// request that the run honours at its stop points, and teardown waits for it.
#include "core/InternalPlugin.h"
#include "core/BrokenPipes.h"
#include "core/ParameterNotifier.h"
#include "core/MessageThreadJob.h"
#include "core/ThreadStops.h"

namespace
{
const juce::Identifier sessionId ("session");

constexpr int initialLoadMode = 0;
constexpr int applyMode = 2;
constexpr int savePresetMode = 3;

// How soon a request that met a stopping run tries again.
constexpr int retryDelayMs = 5;

// Teardown waits this long before it keeps waiting without a limit.
constexpr int teardownStopMs = 3000;
constexpr int threadObjectStopMs = 10000;

bool shouldStop()
{
    return juce::Thread::currentThreadShouldExit();
}
} // namespace

//==============================================================================
InternalPlugin::PlugLoadSave::PlugLoadSave (InternalPlugin& ownerToUse)
    : juce::Thread ("Plug Load-Save Thread"), owner (ownerToUse)
{
}

InternalPlugin::PlugLoadSave::~PlugLoadSave()
{
    if (! stopRun (threadObjectStopMs))
        stopRun (-1);
}

void InternalPlugin::PlugLoadSave::request (int newMode, juce::ValueTree tree)
{
    const juce::ScopedLock sl (requestLock);
    mode = newMode;

    if (newMode == applyMode)
    {
        pendingTree = tree;
        applyPending = true;
    }
    else if (newMode == initialLoadMode)
    {
        initialLoadPending = true;
    }
    else
    {
        otherPending = true;
    }

    if (owner.tearingDown)
        return;

    if (! isThreadRunning())
    {
        finishing = false;
        startThread();
    }
    else if (finishing || threadShouldExit())
    {
        // The run under way will not look at this request any more.
        takeUpLaterRequest();
    }
}

void InternalPlugin::PlugLoadSave::takeUpLaterRequest()
{
    juce::Timer::callAfterDelay (retryDelayMs, [weak = juce::WeakReference<InternalPlugin> (&owner)]
                                 {
                                     auto* p = weak.get();

                                     if (p == nullptr || p->tearingDown || p->loadSaveThread == nullptr)
                                         return;

                                     auto& t = *p->loadSaveThread;
                                     const juce::ScopedLock sl (t.requestLock);

                                     // Looked at again under the lock a teardown's stop passes through.
                                     if (p->tearingDown || ! (t.initialLoadPending || t.applyPending || t.otherPending))
                                         return;

                                     if (! t.isThreadRunning())
                                     {
                                         t.finishing = false;
                                         t.startThread();
                                     }
                                     else if (t.finishing || t.threadShouldExit())
                                     {
                                         t.takeUpLaterRequest();
                                     }
                                 });
}

bool InternalPlugin::PlugLoadSave::stopRun (int timeoutMs)
{
    // A request on another thread (the message thread taking up a restored state)
    // reads tearingDown and starts its run under requestLock: once the lock is
    // free, a run it started is one this stop sees, and a later one sees the teardown.
    {
        const juce::ScopedLock sl (requestLock);
    }

    if (! isThreadRunning())
        return true;

    signalThreadShouldExit();
    return waitForThreadToExit (timeoutMs);
}

juce::ValueTree InternalPlugin::PlugLoadSave::getPendingTree() const
{
    const juce::ScopedLock sl (requestLock);
    return pendingTree;
}

void InternalPlugin::PlugLoadSave::run()
{
    ignoreBrokenPipesOnThisThread();

    for (;;)
    {
        int runMode = -1;
        juce::ValueTree tree;

        {
            const juce::ScopedLock sl (requestLock);

            if (threadShouldExit() || ! (initialLoadPending || applyPending || otherPending))
            {
                finishing = true;
                return;
            }

            // Settings first: a state handed over meanwhile is applied on top.
            if (initialLoadPending)
            {
                runMode = initialLoadMode;
                initialLoadPending = false;
            }
            else if (applyPending)
            {
                runMode = applyMode;
                applyPending = false;
                // From here until the run ends the owner reports itself busy.
                owner.stateHandOverPending = false;
            }
            else
            {
                runMode = mode.load();
                otherPending = false;
            }

            mode = runMode;
            tree = pendingTree;
        }

        bool applied = false;

        // The save takes pluginLock itself, only while it copies the state.
        if (runMode == savePresetMode)
        {
            owner.saveCurrentPreset();
        }
        else
        {
            const juce::ScopedLock runLock (owner.pluginLock);

            if (runMode == applyMode)
                applied = owner.applyPendingTree (tree);
            else if (runMode == initialLoadMode)
                owner.performInitialLoad (tree);
        }

        // Outside pluginLock: the message thread may wait for that lock, and
        // this step waits for the message thread.
        if (applied)
            owner.finishAppliedTree();
    }
}

//==============================================================================
bool InternalPlugin::isBusy()
{
    auto* t = loadSaveThread.get();

    if (t == nullptr || ! t->isThreadRunning())
        return false;

    const auto m = t->getMode();
    return m == initialLoadMode || m == applyMode;
}

void InternalPlugin::waitForLoadWhileOffline()
{
    // The load needs the message thread, so that thread never waits here. A
    // wait that ran out (nothing runs the message thread, or a load slower
    // than the bound) is not repeated until the next state arrives or the
    // next prepare starts a render.
    if (offlineWaitSpent.load() || ParameterNotifier::isMessageThread())
        return;

    const auto started = juce::Time::getMillisecondCounter();

    while (isLoadingState())
    {
        if (tearingDown.load() || juce::Time::getMillisecondCounter() - started > offlineLoadWaitMs)
        {
            offlineWaitSpent = true;

            if (! tearingDown.load())
                postFromBlock (loadWaitRanOutJob);

            return;
        }

        juce::Thread::sleep (1);
    }
}

void InternalPlugin::stopMaintenanceJobs()
{
    // All are told before any is waited for, so none waits out another's step. Each
    // looks for the stop at least every poll; a scanner's web request is cancelled
    // with the scanner's own client.
    for (auto* job : maintenanceJobs)
        job->signalThreadShouldExit();

    for (auto* job : maintenanceJobs)
        ThreadStops::stopAndJoin (*job, ThreadStops::defaultFirstWaitMs);
}

void InternalPlugin::stopLoadSaveThread()
{
    // A maintenance job asks for loads and saves and polls the subclass's hooks,
    // whose members go once this returns.
    stopMaintenanceJobs();

    {
        // A restored state being taken up on the message thread ends first.
        const juce::ScopedLock sl (stateHandOverLock);
        tearingDown = true;
    }

    // The framework deletes the parameters after every member of ours: from here
    // their notices, which the message thread delivers, no longer reach this
    // processor. A notice being delivered is waited for (the listener lock).
    for (auto* param : getParameters())
        param->removeListener (this);

    if (loadSaveThread != nullptr && ! loadSaveThread->stopRun (teardownStopMs))
        loadSaveThread->stopRun (-1);
}

bool InternalPlugin::applyPendingTree (const juce::ValueTree& pendingTree)
{
    if (! pendingTree.isValid() || pendingTree.getNumChildren() == 0 || shouldStop())
        return false;

    auto tree = pendingTree;

    // The root's list holds a proxy of "Enabled", which the loop below covers.
    if (! isRoot)
        enabledParam.loadState (tree);

    const auto session = tree.getChildWithName (sessionId);

    for (int i = 0; i < getParameterCount(); ++i)
    {
        auto* p = getParameterById (i);

        // The host already reads this tree's value; one it wrote since is newer,
        // and it would not hear of the value loaded over it.
        if (isRoot && p->isHosted() && p->hostWroteSinceHandOver())
            continue;

        if (p->saveMode == 0 || (p->saveMode == 1 && session.isValid()))
            p->loadState (tree);
    }

    if (shouldStop())
        return false;

    node.loadState (tree);

    if (session.isValid())
        loadSessionState (session);

    loadExtraState (tree);

    // A restore that stopped the initial load before it read the file would
    // otherwise leave the settings unread for the instance's life.
    if (isRoot && ! settingsRead.load())
    {
        loadSettings();
        sendChangeMessage();
    }

    return true;
}

void InternalPlugin::finishAppliedTree()
{
    // "meta" and "state" are the message thread's; a run told to stop leaves them.
    if (! MessageThreadJob::run ([this] { setDirty (false); }))
        return;

    sendChangeMessage();

    // A host tearing its side down (releaseResources first, then the controller and
    // its parameters go on the host's thread) must not be called into meanwhile.
    const juce::ScopedLock sl (hostNotifyLock);

    if (! hostReleased)
        updateHostDisplay (ChangeDetails()
                               .withLatencyChanged (true)
                               .withParameterInfoChanged (true)
                               .withProgramChanged (true)
                               .withNonParameterStateChanged (false));
}

void InternalPlugin::releaseResources()
{
    const juce::ScopedLock sl (hostNotifyLock);
    hostReleased = true;
}

void InternalPlugin::performInitialLoad (const juce::ValueTree& pendingTree)
{
    if (pendingTree.isValid())
    {
        auto tree = pendingTree;

        for (int i = 0; i < getParameterCount(); ++i)
            if (auto* p = getParameterById (i); p->saveMode == 2)
                p->loadSettings (tree);
    }

    loadSettings();
    sendChangeMessage();
}
