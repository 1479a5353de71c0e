/*
 * Learns which MIDI notes and controllers drive a parameter, matches incoming blocks against them
 * and stores the mappings in a settings tree. processMidiMessage either turns an event into a new
 * mapping or looks it up in the published list and hands its value to setValueFromMidi. A mapping
 * learnt there goes into a new list at once and onto a stack that deliverLearntMappings later
 * empties into the tree. Other changes to the list go through replaceList, which needs writerLock
 * held and no ReadScope open on the calling thread, because it spins until the reader count is
 * zero.
 */
#include "core/MidiLearner.h"

#include "core/DisplayMessage.h"
#include "plugin/MySharedData.h"

#include <cmath>
#include <thread>

namespace
{
const juce::Identifier midiMapKey ("midiMap");
const juce::Identifier mapEntryKey ("mapEntry");
const juce::Identifier deviceKey ("device");
const juce::Identifier typeKey ("type");
const juce::Identifier channelKey ("channel");
const juce::Identifier numberKey ("number");
const juce::Identifier valueKey ("midiValueNormalized");
const juce::Identifier deviceModeKey ("deviceMode");
const juce::Identifier fineKey ("fine");
const juce::Identifier controllerNumberKey ("controllerNumber");
const juce::Identifier controllerValueKey ("controllerValue");

const juce::String waitingText (" Waiting for Midi ");
const juce::Colour mappedItemColour (0xff008000);

// A byte past the end reads as 0, so short messages can be asked for a second data byte without a
// check at the call.
int dataByte (const juce::MidiMessage& m, int index) noexcept
{
    return m.getRawDataSize() > index ? (int) m.getRawData()[index] : 0;
}

bool isLearnable (int status) noexcept
{
    return MidiMapEntry::isNoteStatus (status) || MidiMapEntry::isControllerStatus (status);
}

// Inverse of writeEntryToTree: the stored channel counts from 1, the status byte from 0. Control,
// channel 3, number 7, controllerValue 64 gives the bytes 0xb2, 7, 64. A missing channel arrives
// as 0 and is clamped to the first one.
juce::MidiMessage rebuildMessage (const juce::String& type, int channel, int number, int controllerValue, float value)
{
    const auto c = juce::jlimit (0, 15, channel - 1);
    const auto n = number & 0x7f;

    // A note takes its velocity from the normalized value, not from controllerValue, which is
    // stored for controllers only: 0.5 gives 63.5, rounded to 64.
    if (type == "NoteOn")
        return juce::MidiMessage (0x90 + c, n, juce::jlimit (0, 127, juce::roundToInt (value * 127.0f)));

    if (type == "Control")
        return juce::MidiMessage (0xb0 + c, n, controllerValue & 0x7f);

    if (type == "Program")
        return juce::MidiMessage (0xc0 + c, n);

    if (type == "PitchWheel")
        return juce::MidiMessage (0xe0 + c, n, 0);

    return {};
}

bool isValidStoredIdentifier (const juce::String& text)
{
    return text.isNotEmpty() && juce::Identifier::isValidIdentifier (text);
}
} // namespace

//==============================================================================
void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    juce::Image glowImage (image.getFormat(), image.getWidth(), image.getHeight(), true);

    // The kernel's size follows the display scale: radius 2 gives 4 at scale 1 and 8 at scale 2.
    // The lower limit of 1 keeps a tiny radius from asking for an empty kernel.
    juce::ImageConvolutionKernel kernel (juce::jmax (1, juce::roundToInt (radius * scaleFactor * 2.0f)));
    kernel.createGaussianBlur (radius);
    // The blur's weights add up to 1; multiplying them by the radius makes a wider glow stronger
    // too.
    kernel.rescaleAllValues (radius);
    kernel.applyToImage (glowImage, image, image.getBounds());

    g.setColour (colour.withMultipliedAlpha (alpha));
    // The last argument uses the blurred image only as a mask for the glow colour; the sharp image
    // is then drawn over it.
    g.drawImageAt (glowImage, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0);

    // The wash over the whole area is capped at 0.2: a colour alpha of 0.6 gives 0.2, one of 0.1
    // stays 0.1, and the default transparent colour gives no wash.
    const auto a = juce::jmin (0.2f, colour.getFloatAlpha());

    if (a > 0.0f)
    {
        g.setColour (colour.withAlpha (a));
        g.fillAll();
    }
}

//==============================================================================
MidiLearner::MidiLearner()
    : sharedData (MySharedData::getExistingInstance()),
      published (new MappingList())
{
}

// Clearing the flag comes first, so a posted delivery or an open menu's callback that runs later
// does not touch this object. Learnt mappings still on the stack are freed without being written
// to the tree.
MidiLearner::~MidiLearner()
{
    *alive = false;

    for (auto* l = learnt.exchange (nullptr); l != nullptr;)
        delete std::exchange (l, l->next);

    freeRetiredLists();
    delete published.exchange (nullptr);
}

void MidiLearner::setValueFromMidi (float, double) {}

int MidiLearner::getMidiValue() const
{
    return 0;
}

bool MidiLearner::isMapped() const noexcept
{
    return getNumMappings() > 0;
}

int MidiLearner::getNumMappings() const noexcept
{
    ReadScope scope (*this);
    return (int) scope.entries().size();
}

// The copy is made before the scope ends. It shares the entries with the list, so they outlive a
// replaced list, and later changes to their atomic fields show through it.
MidiLearner::Mappings MidiLearner::getMappings() const
{
    ReadScope scope (*this);
    return scope.entries();
}

bool MidiLearner::hasMappingAtFull() const noexcept
{
    ReadScope scope (*this);

    for (auto& mapping : scope.entries())
        if (mapping->lastValue.load() == 1.0f)
            return true;

    return false;
}

juce::String MidiLearner::getName() const
{
    return shownName.isEmpty() ? juce::String ("none") : shownName;
}

juce::ValueTree MidiLearner::getSettingsTree() const
{
    // loadMidiMap may be exchanging the tree on another thread. What is returned is a handle on
    // the same tree, not a deep copy.
    std::lock_guard<std::mutex> guard (writerLock);
    return settingsTree;
}

//==============================================================================
void MidiLearner::waitForReaders() const
{
    // A reader holds the list for one block's matching at most.
    while (readers.load() != 0)
        std::this_thread::yield();
}

// Needs writerLock. replaceList works on a list it has loaded without a ReadScope; the audio
// thread may retire that list meanwhile, and only this lock keeps another writer from freeing it
// here.
void MidiLearner::freeRetiredLists()
{
    // The stack is taken before the wait. Its lists are already unpublished, so new readers cannot
    // load them and the wait covers the old readers. A list retired after this exchange stays for
    // the next call.
    auto* list = retired.exchange (nullptr);

    if (list == nullptr)
        return;

    waitForReaders();

    while (list != nullptr)
        delete std::exchange (list, list->nextRetired);
}

void MidiLearner::MappingList::prepareKeys()
{
    keys.clear();
    keyMask = 0;

    for (const auto& entry : entries)
    {
        keys.push_back (entry->getMatchKey());
        // Each key sets one of 64 bits, chosen by the top six bits of its hash. Keys may share a
        // bit, so a set bit means only that a match is possible and the keys must still be
        // compared.
        keyMask |= maskBitOf (keys.back());
    }
}

// change may run more than once: when the audio thread publishes first, the exchange fails,
// current becomes the newer list and the copy starts afresh. It must therefore work only from the
// list it is given and leave no other effects behind.
void MidiLearner::replaceList (const std::function<void (Mappings&)>& change)
{
    auto next = std::make_unique<MappingList>();
    auto* current = published.load();

    // The audio thread may publish a learnt entry meanwhile: then build on top of it.
    do
    {
        next->entries = current->entries;
        change (next->entries);
        next->prepareKeys();
    } while (! published.compare_exchange_strong (current, next.get()));

    // Ownership has passed to published. The old list is deleted directly, not retired, because
    // the thread whose exchange replaced a list is the one that disposes of it.
    next.release();
    waitForReaders();
    delete current;
    freeRetiredLists();
}

// Returns settings tree / identifier / midiMap and creates missing levels, so even a plain lookup
// may add empty children. Call with writerLock held.
juce::ValueTree MidiLearner::getMidiMapTree()
{
    return settingsTree.getOrCreateChildWithName (identifier, nullptr).getOrCreateChildWithName (midiMapKey, nullptr);
}

void MidiLearner::writeEntryToTree (const MidiMapEntry& entry)
{
    const auto& m = entry.message;
    juce::ValueTree stored (mapEntryKey);
    stored.setProperty (deviceKey, entry.deviceName, nullptr);
    stored.setProperty (typeKey, entry.getTypeName(), nullptr);
    stored.setProperty (channelKey, m.getChannel(), nullptr);
    stored.setProperty (numberKey, dataByte (m, 1), nullptr);
    stored.setProperty (valueKey, (double) entry.value, nullptr);
    stored.setProperty (deviceModeKey, entry.deviceMode, nullptr);
    stored.setProperty (fineKey, entry.fine.load(), nullptr);

    if (MidiMapEntry::isControllerStatus (dataByte (m, 0)))
    {
        stored.setProperty (controllerNumberKey, dataByte (m, 1), nullptr);
        stored.setProperty (controllerValueKey, dataByte (m, 2), nullptr);
    }

    // Index 0 keeps the newest child first, while the list in memory grows at its end.
    getMidiMapTree().addChild (stored, 0, nullptr);
}

//==============================================================================
void MidiLearner::startLearning()
{
    // Set before the notifications, so an override of learningChanged that asks isLearning gets
    // true. Calling this again while learning just repeats the prompt.
    learning.store (true);
    showDisplayMessage (waitingText);
    learningChanged();
    sendChangeMessage();
}

void MidiLearner::addMapping (const MidiMapEntry& entry)
{
    {
        // The lock ends with this block. The mutex is not recursive, so an override of
        // mappingsChanged that called getSettingsTree under it would deadlock.
        std::lock_guard<std::mutex> guard (writerLock);
        auto copy = std::make_shared<MidiMapEntry> (entry);
        replaceList ([&copy] (Mappings& list) { list.push_back (copy); });
        learning.store (false);
        writeEntryToTree (entry);
    }

    mappingsChanged();
    sendChangeMessage();
}

void MidiLearner::updateMapping (const juce::MidiMessage& message, bool fine)
{
    std::lock_guard<std::mutex> guard (writerLock);
    auto midiMap = getMidiMapTree();
    const auto status = dataByte (message, 0);
    const auto number = dataByte (message, 1);

    const auto markFirstStored = [&midiMap, fine] (const juce::Identifier& key, int wanted)
    {
        for (auto stored : midiMap)
        {
            // A note's child has no controllerNumber and reads as -1, which no data byte equals,
            // so a search for a controller passes over it.
            if ((int) stored.getProperty (key, -1) == wanted)
            {
                stored.setProperty (fineKey, fine, nullptr);
                return;
            }
        }
    };

    // The fine flag is atomic and is changed on the shared entries themselves, so no new list is
    // needed. Calling replaceList inside this scope would wait for its own reader count and hang.
    ReadScope scope (*this);

    for (auto& mapping : scope.entries())
    {
        const auto mapped = dataByte (mapping->message, 0);

        if (number != dataByte (mapping->message, 1))
            continue;

        if (MidiMapEntry::isControllerStatus (mapped) && MidiMapEntry::isControllerStatus (status))
        {
            mapping->fine.store (fine);
            markFirstStored (controllerNumberKey, number);
        }
        else if (MidiMapEntry::isNoteStatus (mapped) && MidiMapEntry::isNoteStatus (status))
        {
            mapping->fine.store (fine);
            markFirstStored (numberKey, number);
        }
    }
}

void MidiLearner::clearMappings()
{
    // List and tree are emptied under one lock. A mapping learnt but not yet delivered is dropped
    // as well, because deliverLearntMappings writes only entries it still finds in the list.
    std::lock_guard<std::mutex> guard (writerLock);
    replaceList ([] (Mappings& list) { list.clear(); });
    getMidiMapTree().removeAllChildren (nullptr);
    learning.store (false);
}

void MidiLearner::loadMidiMap (juce::ValueTree tree)
{
    if (! isValidStoredIdentifier (identifier.toString()))
        return;

    std::lock_guard<std::mutex> guard (writerLock);
    settingsTree = tree;
    const auto midiMap = getMidiMapTree();

    // Stored mappings are added to those already in the list, which win over a stored duplicate.
    // Among the stored ones the first child wins, which is the newest written. Loading the same
    // tree again adds none of its duplicates.
    replaceList ([&midiMap] (Mappings& list)
    {
        for (const auto& stored : midiMap)
        {
            auto entry = std::make_shared<MidiMapEntry>();
            entry->deviceName = stored.getProperty (deviceKey, juce::String()).toString();
            entry->value = (float) (double) stored.getProperty (valueKey, 0.0);
            entry->deviceMode = (int) stored.getProperty (deviceModeKey, 0);
            entry->fine.store ((bool) stored.getProperty (fineKey, false));
            entry->message = rebuildMessage (stored.getProperty (typeKey, juce::String()).toString(),
                                             (int) stored.getProperty (channelKey, 0),
                                             (int) stored.getProperty (numberKey, 0),
                                             (int) stored.getProperty (controllerValueKey, 0),
                                             entry->value);

            // A duplicate is skipped, not an end: later stored mappings still load.
            const auto duplicate = std::any_of (list.begin(), list.end(),
                                                [&entry] (const auto& existing) { return existing->matches (*entry); });

            if (! duplicate)
                list.push_back (std::move (entry));
        }
    });
}

//==============================================================================
MidiMapEntry* MidiLearner::findMapping (const Mappings& list, const juce::uint8* data, int size,
                                        const juce::String& deviceName, bool includeFine) noexcept
{
    // The first fitting entry in list order wins and has its lastValue changed, so this is more
    // than a lookup. An empty deviceName accepts mappings of any device. The returned pointer is
    // good only while the caller's ReadScope keeps the list alive.
    for (auto& mapping : list)
    {
        if (mapping->fine.load() && ! includeFine)
            continue;

        if (deviceName.isNotEmpty() && deviceName != mapping->deviceName)
            continue;

        if (mapping->matchesBytes (data, size))
        {
            mapping->lastValue.store (MidiMapEntry::getValueFromBytes (data, size));
            return mapping.get();
        }
    }

    return nullptr;
}

bool MidiLearner::matchesMapping (const juce::MidiMessage& message, const juce::String& deviceName, bool includeFine) noexcept
{
    ReadScope scope (*this);
    return findMapping (scope.entries(), message.getRawData(), message.getRawDataSize(), deviceName, includeFine) != nullptr;
}

void MidiLearner::learnFromAudioThread (const juce::MidiMessage& message, const juce::String& deviceName)
{
    // The caller holds a read scope, so the lists loaded here stay valid.
    auto entry = std::make_shared<MidiMapEntry> (message, deviceName);
    auto* next = new MappingList();
    auto* current = published.load();

    do
    {
        // Assigning the whole vector drops the entry added by a failed round, so the new mapping
        // appears once however often the loop runs.
        next->entries = current->entries;
        next->entries.push_back (entry);
        next->prepareKeys();
    } while (! published.compare_exchange_strong (current, next));

    // The replaced list is freed on the message thread.
    current->nextRetired = retired.load();
    // A failed exchange writes the present head into nextRetired, so the loop needs no body.
    while (! retired.compare_exchange_weak (current->nextRetired, current)) {}

    // Pushed only after the list is published: deliverLearntMappings skips an entry it cannot find
    // there, and the mapping would then be missing from the tree.
    auto* node = new LearntMapping { std::move (entry), learnt.load() };
    while (! learnt.compare_exchange_weak (node->next, node)) {}

    requestLearntDelivery();
}

void MidiLearner::requestLearntDelivery()
{
    // The call may run after this object is gone. The weak token does not keep it alive, it only
    // tells the callback whether this may still be used.
    std::weak_ptr<bool> token (alive);

    juce::MessageManager::callAsync ([this, token]
    {
        if (auto stillAlive = token.lock(); stillAlive != nullptr && *stillAlive)
            deliverLearntMappings();
    });
}

void MidiLearner::deliverLearntMappings()
{
    // Takes the whole stack, so one call can deliver several learnt mappings; the calls posted for
    // the others then find it empty and return.
    auto* node = learnt.exchange (nullptr);

    if (node == nullptr)
        return;

    // The stack holds the newest first.
    std::vector<std::unique_ptr<LearntMapping>> inOrder;

    // Each node is owned by inOrder before its next pointer is read. A stack of C, B, A becomes A,
    // B, C; as each is written at child 0, the tree ends up as C, B, A, newest first.
    for (; node != nullptr; node = node->next)
        inOrder.emplace (inOrder.begin(), node);

    {
        std::lock_guard<std::mutex> guard (writerLock);
        ReadScope scope (*this);
        const auto& current = scope.entries();

        for (auto& l : inOrder)
            if (std::find (current.begin(), current.end(), l->entry) != current.end()) // not cleared meanwhile
                writeEntryToTree (*l->entry);
    }

    {
        // A block of its own, after the ReadScope above has closed: freeRetiredLists waits for all
        // readers and would otherwise wait for this very thread.
        std::lock_guard<std::mutex> guard (writerLock);
        freeRetiredLists();
    }

    for (auto& l : inOrder)
        showDisplayMessage ("Mapped " + l->entry->deviceName + l->entry->message.getDescription());

    learningChanged();
    mappingsChanged();
    sendChangeMessage();
}

bool MidiLearner::processMidiMessage (juce::MidiBuffer& midi, juce::MidiBuffer&, const juce::String& deviceName, float value)
{
    currentValue = value;
    // Held for the whole block, so lists and entries loaded below stay valid even when a writer
    // replaces them meanwhile.
    ReadScope scope (*this);

    if (! learning.load() && scope.entries().empty())
        return false;

    constexpr float fineStep = 1.0f / 127.0f;

    for (const auto metadata : midi)
    {
        // Checked on the raw bytes: nothing is copied for other messages.
        if (metadata.numBytes < 1 || ! isLearnable (metadata.data[0]))
            continue;

        const auto time = (double) metadata.samplePosition;

        // A plain load first: the exchange is only for the one event that completes learning.
        if (learning.load (std::memory_order_relaxed) && learning.exchange (false))
        {
            // The event that completes learning is not applied as a value; later events in the
            // same block can already match the new mapping.
            learnFromAudioThread (metadata.getMessage(), deviceName);
            continue;
        }

        // The list is loaded per event: a mapping learnt earlier in the block answers at once.
        // Most events match nothing: one bit test turns them away.
        const auto& list = scope.list();
        const auto key = MidiMapEntry::getMatchKey (metadata.data, metadata.numBytes);

        if ((list.keyMask & MappingList::maskBitOf (key)) == 0)
            continue;

        // One pass finds the first coarse mapping, else the first fine one.
        MidiMapEntry* fineMatch = nullptr;
        MidiMapEntry* coarseMatch = nullptr;
        const auto numEntries = list.keys.size();

        for (size_t m = 0; m < numEntries; ++m)
        {
            // Equal bits in the mask do not mean equal keys, so the full key decides. A coarse hit
            // ends the search, while a fine one is only remembered, since a coarse mapping may
            // still follow.
            if (list.keys[m] != key)
                continue;

            auto* mapping = list.entries[m].get();

            if (deviceName.isNotEmpty() && deviceName != mapping->deviceName)
                continue;

            if (! mapping->fine.load())
            {
                coarseMatch = mapping;
                break;
            }

            if (fineMatch == nullptr)
                fineMatch = mapping;
        }

        if (coarseMatch == nullptr && fineMatch == nullptr)
            continue;

        const auto v = MidiMapEntry::getValueFromBytes (metadata.data, metadata.numBytes);

        if (coarseMatch != nullptr)
        {
            coarseMatch->lastValue.store (v);
            // Later fine events in this block refine the new coarse value, not the one passed in
            // by the caller.
            currentValue = v;
            setValueFromMidi (v, time);
        }
        else
        {
            fineMatch->lastValue.store (v);
            // Fine mappings move within one 7-bit step: the value is cut down to a multiple of
            // 1/127 and v adds a fraction of a step. From 0.5, which is 63.5 steps, v = 0.25 gives
            // 63.25 / 127, about 0.498. currentValue is left alone, so the next fine event starts
            // from the same step.
            setValueFromMidi (currentValue - std::fmod (currentValue, fineStep) + v / 127.0f, time);
        }
    }

    return false;
}

//==============================================================================
juce::PopupMenu MidiLearner::buildMidiMenu (bool colourMappedItems) const
{
    juce::PopupMenu menu;
    menu.addItem (addTriggerItem, "Add Midi Trigger");
    menu.addItem (clearShortcutsItem, "Clear Shortcuts");

    const auto mappings = getMappings();

    if (! mappings.empty())
        menu.addSectionHeader ("Mapped:");

    // Counts down to show the last list entry on top, while the id still carries the list index:
    // two mappings appear with ids 4 and 3.
    for (int i = (int) mappings.size(); --i >= 0;)
    {
        const auto text = mappings[(size_t) i]->message.getDescription();

        if (colourMappedItems)
            menu.addColouredItem (firstMappedItem + i, text, mappedItemColour);
        else
            menu.addItem (firstMappedItem + i, text);
    }

    return menu;
}

juce::PopupMenu MidiLearner::createMidiMenu() const
{
    return buildMidiMenu (false);
}

bool MidiLearner::showMidiMenu (juce::Component* target)
{
    // While learning, the buttons do not matter, so the pointer's state is not asked for.
    return showMidiMenu (target, isLearning() ? juce::ModifierKeys() : juce::ModifierKeys::getCurrentModifiersRealtime());
}

bool MidiLearner::showMidiMenu (juce::Component* target, juce::ModifierKeys buttons)
{
    // Any click while learning is taken and shows the prompt again, whichever button was pressed.
    if (isLearning())
    {
        startLearning();
        return true;
    }

    if (! buttons.isRightButtonDown())
        return false;

    // The menu returns at once and may outlast this object, so its callback checks the token
    // before using this.
    std::weak_ptr<bool> token (alive);

    buildMidiMenu (true).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [this, token] (int result)
    {
        if (auto stillAlive = token.lock(); stillAlive != nullptr && *stillAlive)
            handleMenuResult (result);
    });

    return true;
}

// Other ids do nothing: 0 comes from a dismissed menu, and the mapped items are there only to be
// read.
void MidiLearner::handleMenuResult (int id)
{
    if (id == addTriggerItem)
        startLearning();
    else if (id == clearShortcutsItem)
        clearMappings();
}
