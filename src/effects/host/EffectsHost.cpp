/*
 * Runs the block's audio through the slots' effects one after another in a single buffer, then
 * blends the result with a copy of the input. MIDI takes another path: each effect gets the
 * block's own events, and what the effects return is merged into the output. The slot count ties
 * the methods together, since addSlot raises it only after the array entry is filled and loops
 * over live slots stop at it. Saving writes one child tree per slot, and loading grows the host to
 * the stored count before the slots read their children.
 */
#include "effects/host/EffectsHost.h"

#include "core/InternalPluginSupport.h"
#include "core/MessageThreadJob.h"
#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

#include <cmath>

namespace
{
// Counts hosts constructed, not hosts alive, so a new host gets a fresh number in its name even
// after others are gone.
std::atomic<int> hostsMade { 0 };

constexpr double masterRampSeconds = 0.05;
constexpr size_t midiReserveBytes = 4096;

const juce::Identifier chainId ("effectsChain");
const juce::Identifier numOfEffectsId ("numOfEffects");

// Shared by saveState and loadChain, so the first slot is "effect0" in both; a change here would
// cut existing saved chains off from their slots.
juce::String effectChildName (int index) { return "effect" + juce::String (index); }
} // namespace

EffectsHost::EffectsHost()
    : sharedData (MySharedData::getInstance()),
      name (juce::var ("Effect Host " + juce::String (++hostsMade))),
      fxMix ("FX Mix", MidiParam::Range (0.0f, 1.0f)),
      fxEnable ("FX Enable", buttonRange)
{
    fxMix.setName ("Master FX Mix");
    // The range is set before the value because 100 is meant on the 0 to 100 scale and lies
    // outside the 0 to 1 range given at construction.
    fxMix.setCurrentRange (0.0f, 100.0f);
    fxMix.setUnits ("%");
    fxMix.setPlainValue (100.0f);
    fxMix.setDefaultValue (1.0f, true);

    fxEnable.buttonMode = 1;
    fxEnable.setPlainValue (1.0f);
    fxEnable.setDefaultValue (1.0f, true);

    // Matches a full mix with the chain enabled, so the first block does not fade in.
    masterRamp.setCurrentAndTargetValue (1.0f);

    slotMidi.ensureSize (midiReserveBytes);
    collectedMidi.ensureSize (midiReserveBytes);

    addSlot();
}

EffectsHost::~EffectsHost()
{
    // Weak references to the host turn null here, before any slot goes, so an EffectsReferencer
    // can no longer reach a half-destroyed host.
    masterReference.clear();

    for (int i = 0; i < getNumSlots(); ++i)
        slots[(size_t) i]->removeChangeListener (this);

    // With the count at zero, getExistingSlot and indexOfNode find nothing while the slots are
    // being released.
    numSlots = 0;

    for (auto& slot : slots)
        slot = nullptr;
}

//==============================================================================
void EffectsHost::addSlot()
{
    // A slot's parameters and listeners are made on the message thread. A
    // player's load-save thread told to stop takes the job back and adds nothing.
    MessageThreadJob::run ([this]
                           {
                               // Read inside the job, not before it, so that requests from several
                               // threads each see the count the previous one left.
                               const int count = getNumSlots();

                               if (count >= maxSlots)
                                   return;

                               // The slot is given a number counted from one: the slot at index 0
                               // gets 1.
                               slots[(size_t) count] = new PluginReferencer (this, count + 1);
                               slots[(size_t) count]->addChangeListener (this);

                               // Published only once the slot is complete.
                               numSlots.store (count + 1, std::memory_order_release);
                               sendChangeMessage();
                           });
}

PluginReferencer::Ptr EffectsHost::getSlot (int index)
{
    if (index < 0 || index >= maxSlots)
        return nullptr;

    while (getNumSlots() <= index)
    {
        const int before = getNumSlots();
        addSlot();

        // addSlot can return without adding anything, and an unchanged count is the only sign of
        // it; without this test the loop would not end.
        if (getNumSlots() == before)
            return nullptr;
    }

    return slots[(size_t) index];
}

PluginReferencer* EffectsHost::getExistingSlot (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, getNumSlots()) ? slots[(size_t) index].get() : nullptr;
}

PluginEffect* EffectsHost::getEffect (int index) const noexcept
{
    auto* slot = getExistingSlot (index);
    return slot != nullptr ? slot->effect.get() : nullptr;
}

juce::AudioPluginInstance* EffectsHost::getProcessor (int index) const noexcept
{
    auto* node = getEffect (index);
    return node != nullptr ? node->getProcessor() : nullptr;
}

int EffectsHost::indexOfNode (const PluginEffect* node) const noexcept
{
    for (int i = 0; i < getNumSlots(); ++i)
        if (slots[(size_t) i]->effect.get() == node)
            return i;

    return -1;
}

void EffectsHost::addEffect (std::unique_ptr<juce::PluginDescription> chosen)
{
    if (chosen == nullptr)
        return;

    int target = 0;

    // When every slot is in use, target ends equal to the count and getSlot appends a slot. With
    // twelve in use getSlot(12) returns null and the choice is dropped.
    while (target < getNumSlots() && getEffect (target)->hostsProcessor())
        ++target;

    if (auto slot = getSlot (target))
        slot->selectPlugin (*chosen, false);
}

void EffectsHost::setPlayHead (juce::AudioPlayHead* playHead)
{
    // A null play head still reaches the hosted effects below, but the stored one stays, so
    // effects installed later get the last real one.
    if (playHead != nullptr)
        ownerPlayHead.store (playHead);

    for (int i = 0; i < getNumSlots(); ++i)
        if (auto* processor = getProcessor (i))
            processor->setPlayHead (playHead);
}

//==============================================================================
void EffectsHost::prepareToPlay (double sampleRate, int blockSize)
{
    preparedBlockSize = blockSize;

    for (int i = 0; i < getNumSlots(); ++i)
    {
        getEffect (i)->prepare (blockSize);

        if (auto* processor = getProcessor (i))
            processor->prepareToPlay (sampleRate, blockSize);
    }

    masterRamp.reset ((int) std::floor (sampleRate * masterRampSeconds));
    masterRamp.setCurrentAndTargetValue (masterRamp.getTargetValue());

    // Room for two channels at the prepared size lets processBlock copy a stereo or mono block up
    // to that size without allocating.
    if (dryBuffer.getNumChannels() != 2 || dryBuffer.getNumSamples() != blockSize)
        dryBuffer.setSize (2, blockSize);

    dryBuffer.clear();
}

bool EffectsHost::isLoadingEffects() const
{
    // Settling is asked first: an effect that arrives while its slot settles could still be taking
    // up its state afterwards, and the reverse order could miss it.
    for (int i = 0; i < getNumSlots(); ++i)
        if (slots[(size_t) i]->isSettling() || slots[(size_t) i]->effect->isLoadingEffect())
            return true;

    return false;
}

void EffectsHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    // Switching off is heard as a fade, because the slots still run while the ramp is above zero.
    // After that the early return leaves the caller's audio and MIDI untouched.
    const bool enabled = fxEnable.getPlainValue() != 0.0f;

    // A disabled chain that has faded out costs nothing but this test.
    if (! enabled && masterRamp.getCurrentValue() == 0.0f)
        return;

    // Taken before the loop, because the nodes write their output over buffer.
    dryBuffer.makeCopyOf (buffer, true);
    collectedMidi.clear();

    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto& node = *slots[(size_t) i]->effect;

        if (! node.hostsProcessor())
            continue;

        // Every slot hears the block's incoming MIDI, not the previous slot's.
        slotMidi.clear();
        slotMidi.addEvents (midi, 0, -1, 0);
        // A node that finds its lock taken returns at once, so the audio goes on unchanged and the
        // slot's input MIDI is collected as if it were its output.
        node.process (buffer, slotMidi);
        collectedMidi.addEvents (slotMidi, 0, n, 0);
    }

    // Disabling counts as a mix of zero, so the enable switch and the mix share one ramp.
    const float mix = enabled ? fxMix.getNormalisedValue() : 0.0f;
    const float before = masterRamp.getCurrentValue();
    masterRamp.setTargetValue (mix);
    const float after = masterRamp.skip (n);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // The wet and dry gains add up to one at both ends of the block. For a move from 1 to
        // 0.25, wet falls from 1 to 0.25 while dry rises from 0 to 0.75.
        applyLinearGain (buffer, ch, n, before, after);

        if (ch < dryBuffer.getNumChannels())
            addWithLinearGain (buffer, ch, dryBuffer, ch, n, 1.0f - before, 1.0f - after);
    }

    // From here on each block's master gain moves in a line over that block.
    masterRamp.reset (0);
    // Lands exactly on mix, which lets the test at the top of the method compare with 0.0f
    // directly.
    masterRamp.setCurrentAndTargetValue (mix);

    // The input events are replaced, not added to: if no slot hosts an effect, the caller gets an
    // empty buffer back.
    midi.clear();
    midi.addEvents (collectedMidi, 0, n, 0);
}

// Serves the host's own list and then the slots' macros. The nodes' mirrors are not reached here;
// they see their MIDI inside PluginEffect::process.
void EffectsHost::processMidiLearn (juce::MidiBuffer& in, juce::MidiBuffer& out)
{
    if (in.isEmpty())
        return;

    const juce::String noDeviceName;
    constexpr float unknownValue = -1.0f;

    for (auto* p : parameters)
        p->processMidiMessage (in, out, noDeviceName, unknownValue);

    for (int i = 0; i < getNumSlots(); ++i)
    {
        auto& slot = *slots[(size_t) i];

        // The slot rebinds its macros under the node's bindingLock when an
        // effect arrives: while it does, this block's MIDI passes them by.
        const juce::ScopedTryLock sl (slot.effect->bindingLock);

        if (! sl.isLocked())
            continue;

        for (auto* macro : slot.parameters)
            macro->processMidiMessage (in, out, noDeviceName, unknownValue);
    }
}

//==============================================================================
void EffectsHost::saveState (juce::ValueTree& parent)
{
    auto old = parent.getChildWithName (chainId);

    // The new chain is appended at the end, so an old one left in place would be found first by
    // the next load.
    if (old.isValid())
        parent.removeChild (old, nullptr);

    juce::ValueTree chain (chainId);
    parent.addChild (chain, -1, nullptr);

    const int count = getNumSlots();
    chain.setProperty (numOfEffectsId, count, nullptr);

    for (int i = 0; i < count; ++i)
    {
        juce::ValueTree child (effectChildName (i));
        chain.addChild (child, -1, nullptr);
        slots[(size_t) i]->saveState (child);
    }
}

// The job holds parent by reference, which relies on run not returning while the job can still
// start.
void EffectsHost::loadState (juce::ValueTree parent)
{
    // The slots' descriptions and node trees belong to the message thread,
    // whose views and updates read them: the chain is loaded there. A
    // load-save thread told to stop takes the job back and leaves the chain
    // to its next run.
    MessageThreadJob::run ([this, &parent] { loadChain (parent); });
}

void EffectsHost::loadChain (juce::ValueTree& parent)
{
    auto chain = parent.getOrCreateChildWithName (chainId, nullptr);

    // A count that is no number counts as missing.
    const auto stored = (double) chain.getProperty (numOfEffectsId, 1);
    // Limited as a double before the cast, so a huge number cannot overflow the int: 40 gives 12,
    // 0 gives 1, and NaN or infinity gives 1.
    const int wanted = std::isfinite (stored) ? (int) juce::jlimit (1.0, (double) maxSlots, stored) : 1;

    while (getNumSlots() < wanted)
    {
        const int before = getNumSlots();
        addSlot();

        if (getNumSlots() == before)
            return; // the message loop is stopping
    }

    // Loading never removes slots. A host with five slots that loads a count of three keeps slots
    // 3 and 4 but empties them.
    for (int i = wanted; i < getNumSlots(); ++i)
        slots[(size_t) i]->clearPlugin();

    // Slots past the count load an empty tree, whatever children the chain holds for them.
    for (int i = getNumSlots(); --i >= 0;)
        slots[(size_t) i]->loadState (i < wanted ? chain.getOrCreateChildWithName (effectChildName (i), nullptr)
                                                 : juce::ValueTree (effectChildName (i)));
}

//==============================================================================
PluginEffect* EffectsHost::nodeFor (int id, int& index) const noexcept
{
    const int offset = id - firstParameterId;

    // Needed because integer division rounds toward zero: id 1999 has offset -1, and -1 / 50 would
    // pick slot 0.
    if (offset < 0)
        return nullptr;

    // Id 2107 has offset 107, which is mirror 7 of slot 2.
    index = offset % idsPerSlot;
    return getEffect (offset / idsPerSlot);
}

MidiParam* EffectsHost::getParameterById (int id)
{
    int index = 0;
    auto* node = nodeFor (id, index);
    return node != nullptr ? node->parameters[index] : nullptr;
}

juce::String EffectsHost::getParameterNameById (int id)
{
    int index = 0;
    auto* node = nodeFor (id, index);

    // Unlike getParameterById, this wants a hosted effect: an empty slot has mirrors but yields
    // the fallback text.
    if (node != nullptr && node->hostsProcessor())
        if (auto* mirror = node->parameters[index])
            return mirror->getName (10).substring (0, 10);

    return "hmmm";
}

juce::String EffectsHost::prefixWithEffectName (MidiParam* param, const juce::String& paramName) const
{
    constexpr int slotsNamed = 4;

    if (param == nullptr)
        return paramName;

    auto result = paramName;

    for (int s = 0; s < juce::jmin (slotsNamed, getNumSlots()); ++s)
    {
        auto& slot = *slots[(size_t) s];
        auto* processor = slot.effect->getProcessor();

        if (processor == nullptr)
            continue;

        for (auto* macro : slot.parameters)
        {
            // A processor shows a slot's parameter through a proxy on the same value.
            if (macro == param || macro->getValueObject() == param->getValueObject())
            {
                // The break leaves only the macro loop, so a value shared by two slots collects
                // both names, the later slot's in front.
                result = "(" + processor->getName() + ") " + result;
                break;
            }
        }
    }

    return result;
}
