#include "core/InternalPlugin.h"
#include "core/MessageThreadJob.h"

#include "effects/host/EffectsHost.h"
#include "effects/host/PluginWindow.h"
#include "plugin/Globals.h"
#include "plugin/MySharedData.h"
#include "plugin/ProductIdentity.h"
#include "ui/editor/AP_Editor.h"
#include "ui/editor/NoDisplayEditor.h"
#include "ui/look/SettingsWindow.h"

namespace
{
const juce::Colour enabledColour { 0x80ffd700 }; // gold at half opacity
const juce::Colour liveColour { 0xffadd8e6 };

const juce::Identifier nameId ("name");
const juce::Identifier presetNameId ("preset_name");
const juce::Identifier presetNameOldId ("presetName");
} // namespace

//==============================================================================
InternalPlugin::InternalPlugin (const juce::AudioProcessor::BusesProperties& buses)
    : juce::AudioPluginInstance (buses),
      sharedData (MySharedData::getInstance()),
      enabledParam ("intPlugEnabled", MidiParam::Range (0.0f, 1.0f)),
      gainParam ("Gain", MidiParam::Range (0.0f, 1.0f)),
      mixParam ("Mix", MidiParam::Range (0.0f, 1.0f)),
      liveParam ("live", MidiParam::Range (0.0f, 1.0f))
{
    MySharedData::ensureStyleSheet();

    // "Gain" takes its value while still on 0..1, so it starts at 1 dB.
    gainParam.setPlainValue (1.0f);
    gainParam.setCurrentRange (-20.0f, 20.0f);
    gainParam.setUnits ("dB");

    mixParam.setCurrentRange (0.0f, 100.0f);
    mixParam.setNormalisedValue (1.0f, true, 0.0);
    mixParam.setDefaultValue (1.0f, true);
    mixParam.setUnits ("%");

    liveParam.setName ("Live");
    liveParam.setPlainValue (0.0f);
    liveParam.buttonMode = 1;
    liveParam.getValueObject()->setColour (liveColour);
    liveParam.addChangeListener (this);

    enabledParam.setName ("Enabled");
    enabledParam.setPlainValue (1.0f);
    enabledParam.getValueObject()->setColour (enabledColour);
    enabledParam.buttonMode = 1;
    enabledParam.setDefaultValue (1.0f, true);
    enabledParam.saveMode = 1;

    typeCode = -1;
    loadSaveThread = std::make_unique<PlugLoadSave> (*this);
    presetSearcher = std::make_unique<PresetSearcher> (*this);
    autoLoadDefaultPreset = true;

    apiClient.addChangeListener (this);
    loadRequest.addChangeListener (this);
    blockJobsPosted.addChangeListener (this);
    meta.addListener (this);
    state.addListener (this);

    apiUserData = sharedData->userData;
}

InternalPlugin::~InternalPlugin()
{
    if (isRoot)
    {
        PluginWindow::closeAllWindows();
        SettingsWindow::removeAllFromDesktop(); // panels hold pointers into this instance
    }

    if (presetSearcher != nullptr)
        presetSearcher->stopPass();

    // The jobs work on this processor: none may run past it.
    stopMaintenanceJobs();
    maintenanceJobs.clear();

    stopLoadSaveThread();

    // The chain's slots, views and effects are the message thread's, which delivers
    // their change messages and timers: a host deleting this on a thread of its own
    // has them go there. Without a message loop they go below, with the members.
    MessageThreadJob::run ([this] { effectsHost.reset(); }, MessageThreadJob::Wait::untilDone);

    // The base's own: a subclass's settings are not written here.
    if (isRoot)
        InternalPlugin::saveSettings();

    masterReference.clear();

    liveParam.removeChangeListener (this);
    meta.removeListener (this);
    state.removeListener (this);

    // The registered parameters belong to the framework processor, which
    // deletes them last; the rest of the list is ours.
    juce::Array<MidiParam*> unregistered;

    for (int i = getParameters().size(); i < parameters.size(); ++i)
        unregistered.add (parameters[i]);

    parameters.clear (false);

    for (auto* p : unregistered)
        delete p;
}

//==============================================================================
const juce::String InternalPlugin::getProgramName (int)
{
    const auto name = getCurrentPresetName();
    return name.isNotEmpty() ? name : defaultPresetName;
}

juce::AudioProcessorEditor* InternalPlugin::createEditor()
{
    if (! MySharedData::openDesktopForEditor())
        return new NoDisplayEditor (*this);

    return new AP_Editor (createUI(), this);
}

juce::Component* InternalPlugin::createDebugComponent()
{
    sharedData->debugMode = true;
    return nullptr;
}

void InternalPlugin::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr || newPlayHead == getPlayHead())
        return;

    juce::AudioPluginInstance::setPlayHead (newPlayHead);

    // The chain keeps it too, for the effects it installs later.
    if (effectsHost != nullptr)
        effectsHost->setPlayHead (newPlayHead);
}

bool InternalPlugin::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();

    return in.size() >= 1 && in.size() <= 2 && out.size() <= 2 && in == out;
}

juce::String InternalPlugin::getParameterName (int index, int)
{
    auto* param = getParameterById (index);

    if (param == nullptr)
        return {};

    auto name = param->getName (10);

    if (effectsHost != nullptr)
        name = effectsHost->prefixWithEffectName (param, name);

    return name;
}

void InternalPlugin::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = getName();
    d.descriptiveName = getName();
    d.fileOrIdentifier = getName();
    d.lastFileModTime = {};
    d.pluginFormatName = "custom";
    d.category = "Native";
    d.manufacturerName = "Tarnhollow Software";
    d.version = "8.3.0";
    d.uniqueId = typeCode;
    d.numInputChannels = getTotalNumInputChannels();
    d.numOutputChannels = getTotalNumOutputChannels();
    d.isInstrument = getTotalNumInputChannels() == 0 || wrapperType == wrapperType_Standalone;
}

//==============================================================================
void InternalPlugin::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    sendChangeMessage();
}

void InternalPlugin::valueTreeParentChanged (juce::ValueTree&)
{
    sendChangeMessage();
}

void InternalPlugin::valueTreeRedirected (juce::ValueTree&)
{
    sendChangeMessage();
}

//==============================================================================
void InternalPlugin::registerParameters()
{
    const int registered = getParameters().size();

    for (int i = registered; i < getParameterCount(); ++i)
    {
        auto* param = getParameterById (i);
        // The framework processor owns it from here on.
        juce::AudioProcessor::addParameter (param);
        param->addListener (this);
    }

    // Before any block runs: the flags are read and written by the audio thread.
    if (getParameters().size() > numGestureFlags)
    {
        const int count = getParameters().size();
        auto flags = std::make_unique<std::atomic<bool>[]> ((size_t) count);

        for (int i = 0; i < count; ++i)
            flags[(size_t) i] = i < numGestureFlags && gestureFlags[(size_t) i].load();

        gestureFlags = std::move (flags);
        numGestureFlags = count;
    }

    if (isRoot)
    {
        if (getSampleRate() <= 0.0)
            hostReleased = true; // not prepared by the host yet

        for (int i = 0; i < getParameterCount(); ++i)
            getParameterById (i)->setHostReleasedFlag (&hostReleased);
    }

    // Once per process, by the first processor registered while someone is logged in.
    if (sharedData->getUserEmail() != loggedOutUserEmail && ! accountRefreshRequested.exchange (true))
        refreshAccount();
}

juce::Identifier InternalPlugin::getStateIdentifier() const
{
    return MidiParam::sanitiseIdentifier (getName());
}

EffectsHost* InternalPlugin::getEffectsHost()
{
    if (effectsHost == nullptr)
    {
        effectsHost = std::make_unique<EffectsHost>();

        if (auto* head = getPlayHead())
            effectsHost->setPlayHead (head);
    }

    return effectsHost.get();
}

bool InternalPlugin::addEffect (std::unique_ptr<juce::PluginDescription> chosen)
{
    getEffectsHost()->addEffect (std::move (chosen));
    return true;
}

juce::String InternalPlugin::getCurrentPresetName() const
{
    for (const auto* key : { &nameId, &presetNameId, &presetNameOldId })
    {
        auto name = meta[*key].toString();

        if (name.isNotEmpty())
            return name;
    }

    return {};
}

void InternalPlugin::postFromBlock (BlockJob job) noexcept
{
    blockJobs.fetch_or (job);
    blockJobNotice.mark();
}

void InternalPlugin::runBlockJobs()
{
    const auto jobs = blockJobs.exchange (0);

    // Posted by a block before the host's restore, it would land on the project.
    if ((jobs & loadDefaultPresetJob) != 0 && ! hostStateGiven.load())
        loadPresetByName (defaultPresetName);

    if ((jobs & nextPresetJob) != 0)
        nextPreset();

    if ((jobs & previousPresetJob) != 0)
        previousPreset();

    if ((jobs & olderNoticeWindowJob) != 0 && olderNoticeWindowOpen.load())
        followOlderNoticeWindow();

    if ((jobs & loadWaitRanOutJob) != 0)
        juce::Logger::writeToLog ("Offline render: a load outlasted the wait; blocks went on without waiting for it");

    // As parameterValueChanged would have on this thread; a load begun since keeps it clean.
    if ((jobs & markChangedJob) != 0 && ! isDirty() && ! isBusyOrRestoring())
        setDirty (true);
}
