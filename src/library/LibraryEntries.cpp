/*
 * Turns audio files into "Sample" and "Track" trees, and merges those into the library's two
 * lists. makeEntry opens the file once for its length, picks the kind and fills in the properties,
 * touching no list. An Adopter later looks the path up in the PathIndex of the matching list, then
 * either updates the child it finds or appends a copy with a new UID. The index listens to its
 * list and follows simple additions and removals in place; other changes only mark it stale, and
 * the next find rebuilds it. buildMenu groups a sorted list into one submenu per run of equal
 * artists.
 */
#include "library/LibraryEntries.h"

#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "core/StoredPath.h"
#include "library/AudioScanner.h"
#include "library/LibraryManager.h"
#include "library/PropertySorter.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace LibraryEntries
{
namespace
{
// Takes whichever kind of slash comes last, so Windows and Unix paths split alike; -1 when there
// is none.
int lastSeparator (const juce::String& path)
{
    return juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
}

struct AudioFacts
{
    juce::String fullPath;
    double duration = 0.0; // seconds, from the sample count rounded to single precision
    // Decides between sample and track, so that the rounding in duration cannot tip a file over
    // the limit.
    double exactSeconds = 0.0;
};

// One reader over the file, closed before returning; none when it is not a
// readable audio file within the bounds of outside audio. Only a regular file is
// opened: a FIFO named like audio would hold the open until someone writes to it.
std::optional<AudioFacts> readAudioFacts (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return std::nullopt;

    const juce::File file (path);
    const auto reader = openOutsideAudio (file);

    if (reader == nullptr)
        return std::nullopt;

    AudioFacts facts;
    facts.fullPath = file.getFullPathName();
    facts.duration = (double) (float) reader->lengthInSamples / reader->sampleRate;
    facts.exactSeconds = (double) reader->lengthInSamples / reader->sampleRate;
    return facts;
}

// A property that exists counts as set even when it is empty, so filling in an entry again does
// not overwrite what it holds.
void setWhenAbsent (juce::ValueTree& entry, const juce::Identifier& property, const juce::var& value)
{
    if (! entry.hasProperty (property))
        entry.setProperty (property, value, nullptr);
}

void fillFromFacts (juce::ValueTree& entry, const juce::String& path, const AudioFacts& facts)
{
    const auto name = nameWithoutExtension (path);
    setWhenAbsent (entry, "filename", name);
    setWhenAbsent (entry, "name", name);
    setWhenAbsent (entry, "title", name);
    setWhenAbsent (entry, "source", facts.fullPath);
    setWhenAbsent (entry, "length", facts.duration);
    setWhenAbsent (entry, "duration", facts.duration);
    setWhenAbsent (entry, "artist", LibraryEntries::folderNameOf (facts.fullPath));
}

const juce::Identifier pathId ("path");
const juce::Identifier uidId ("UID");
const juce::Identifier artistId ("artist");
const juce::Identifier titleId ("title");
} // namespace

// Only the last extension goes: "kick.v2.wav" gives "kick.v2". A name whose only dot comes first,
// such as ".wav", is kept whole.
juce::String nameWithoutExtension (const juce::String& path)
{
    const auto fileName = path.substring (lastSeparator (path) + 1);
    const auto dot = fileName.lastIndexOfChar ('.');
    return dot > 0 ? fileName.substring (0, dot) : fileName;
}

// "/Kits/Drums/kick.wav" gives "/Kits/Drums" and "/kick.wav" gives "/". A path without a separator
// comes back unchanged.
juce::String folderOf (const juce::String& path)
{
    const auto separator = lastSeparator (path);

    if (separator < 0)
        return path;

    return separator == 0 ? path.substring (0, 1) : path.substring (0, separator);
}

// "/Kits/Drums/kick.wav" gives "Drums", which entries use as their artist. A file directly under
// "/" gives an empty name.
juce::String folderNameOf (const juce::String& path)
{
    const auto folder = folderOf (path);
    return folder.substring (lastSeparator (folder) + 1);
}

juce::ValueTree makeEntry (const juce::String& path, Kind kind)
{
    // Names ending in "_p", such as "loop_p.wav", get no entry; this is settled before the file is
    // opened.
    if (nameWithoutExtension (path).endsWith ("_p"))
        return {};

    const auto facts = readAudioFacts (path);

    if (! facts)
        return {};

    // The length is cut to whole seconds first, so 59.9 counts as 59. A kind the caller named is
    // kept whatever the length.
    if (kind == Kind::byLength)
        kind = (juce::int64) facts->exactSeconds >= trackSeconds ? Kind::track : Kind::sample;

    if (kind == Kind::sample)
    {
        juce::ValueTree entry ("Sample");
        // Set before fillFromFacts, which leaves existing properties alone: the title and filename
        // stay legal file names, while "name" gets the unaltered one.
        const auto title = juce::File::createLegalFileName (nameWithoutExtension (path));
        entry.setProperty ("title", title, nullptr);
        entry.setProperty ("filename", title, nullptr);
        entry.setProperty (pathId, path, nullptr);
        entry.setProperty ("source", path, nullptr);
        entry.setProperty ("originalFile", path, nullptr);
        entry.setProperty (artistId, folderNameOf (path), nullptr);
        fillFromFacts (entry, path, *facts);
        return entry;
    }

    juce::ValueTree entry ("Track");
    entry.setProperty (pathId, path, nullptr);
    entry.setProperty ("originalFile", path, nullptr);
    fillFromFacts (entry, path, *facts);
    // Written last and unconditionally, so the folder of the path as given replaces the one
    // fillFromFacts took from the full path.
    entry.setProperty (artistId, folderNameOf (path), nullptr);
    return entry;
}

// The repaired path serves only for reading and naming; the entry's own path property is not
// rewritten. An unreadable file leaves the entry as it was.
void fillEntryFromFile (juce::ValueTree& entry)
{
    const auto path = fixStoredPath (entry.getProperty (pathId).toString());

    if (const auto facts = readAudioFacts (path))
        fillFromFacts (entry, path, *facts);
}

PathIndex::PathIndex (juce::ValueTree l) : list (std::move (l))
{
    list.addListener (this);
}

PathIndex::~PathIndex()
{
    list.removeListener (this);
}

// For children with paths a, b, a the walk meets the last one first, then the first child takes
// over the slot for a and samePaths is set. Children without a path are left out.
void PathIndex::rebuild()
{
    byPath.clear();
    samePaths = false;

    for (int i = list.getNumChildren(); --i >= 0;) // backwards: the first of equal paths wins
        if (const auto child = list.getChild (i); child.hasProperty (pathId))
            if (auto [slot, added] = byPath.try_emplace (child.getProperty (pathId).toString(), child); ! added)
            {
                slot->second = child;
                samePaths = true;
            }

    current = true;
}

// Rebuilding waits until a lookup needs it, so a run of changes costs one walk of the list. An
// unknown path gives an invalid tree.
juce::ValueTree PathIndex::find (const juce::String& path)
{
    if (! current)
        rebuild();

    const auto found = byPath.find (path);
    return found != byPath.end() ? found->second : juce::ValueTree();
}

// A ValueTree listener also hears changes deeper in the tree, hence the test of the parent. A new
// path is added in place, so adopting many files in a row needs no rebuild.
void PathIndex::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (! current || parent != list || ! child.hasProperty (pathId))
        return;

    // Whether it lands before the one already known is not cheap to tell.
    if (! byPath.try_emplace (child.getProperty (pathId).toString(), child).second)
        current = false;
}

void PathIndex::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (! current || parent != list || ! child.hasProperty (pathId))
        return;

    // When the removed child is not the one indexed, it was a later duplicate and the index still
    // holds the right one.
    const auto found = byPath.find (child.getProperty (pathId).toString());

    if (found == byPath.end() || found->second != child)
        return;

    // Another child of that path may now come first.
    if (samePaths)
        current = false;
    else
        byPath.erase (found);
}

void PathIndex::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    // Order matters only among children of equal path, where the first one wins.
    if (parent == list && samePaths)
        current = false;
}

void PathIndex::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The old path is not passed in, so its stale key cannot simply be looked up and erased.
    if (property == pathId && tree.getParent() == list)
        current = false;
}

void PathIndex::valueTreeRedirected (juce::ValueTree& tree)
{
    if (tree == list)
        current = false;
}

// The indexes take the members, since s and t have been moved from by then; samples and tracks
// must therefore be declared before them.
Adopter::Adopter (juce::ValueTree s, juce::ValueTree t, UidSource source)
    : samples (std::move (s)), tracks (std::move (t)), nextUid (std::move (source)), samplesByPath (samples), tracksByPath (tracks)
{
}

juce::ValueTree Adopter::adopt (const juce::ValueTree& made)
{
    if (! made.isValid())
        return {};

    const auto isTrack = made.hasType ("Track");
    auto list = isTrack ? tracks : samples;
    const auto path = made.getProperty (pathId).toString();

    // A known path keeps its child and UID. Each other property of made overwrites the child's
    // value, and properties that made lacks stay.
    if (auto entry = (isTrack ? tracksByPath : samplesByPath).find (path); entry.isValid())
    {
        for (int i = 0; i < made.getNumProperties(); ++i)
            if (const auto name = made.getPropertyName (i); name != uidId)
                entry.setProperty (name, made.getProperty (name), nullptr);

        // 0 stands for no UID, here as in buildMenu.
        if ((int) entry.getProperty (uidId, 0) == 0)
            entry.setProperty (uidId, nextUid(), nullptr);

        return entry;
    }

    // The copy leaves the caller's tree without a parent or UID of ours. The UID is set before
    // appending, so listeners on the list meet a finished entry.
    auto entry = made.createCopy();
    entry.setProperty (uidId, nextUid(), nullptr);
    list.appendChild (entry, nullptr); // the index hears it
    return entry;
}

void sortForMenu (juce::ValueTree& list)
{
    // The library's own order for the submenus (PropertySorter's), then the same
    // order within each.
    sortTreeChildren (list, { artistId, titleId, pathId });
}

juce::PopupMenu buildMenu (juce::ValueTree& list, juce::Colour baseColour, int idOffset, const UidSource& nextUid,
                           const juce::Drawable* submenuIcon)
{
    // Reorders the caller's own list. The loop below starts a new submenu whenever the artist
    // changes, so entries of one artist must be neighbours.
    sortForMenu (list);

    juce::PopupMenu result, group;
    juce::String currentArtist;
    int itemsInGroup = 0;

    // Each submenu owns its icon, hence a fresh copy every time. The group is emptied so that the
    // next artist starts with no items.
    auto closeGroup = [&]
    {
        result.addSubMenu (currentArtist, group, true,
                           submenuIcon != nullptr ? submenuIcon->createCopy() : nullptr);
        group = {};
        itemsInGroup = 0;
    };

    for (int i = 0; i < list.getNumChildren(); ++i)
    {
        auto child = list.getChild (i);
        const auto artist = child.getProperty (artistId).toString();

        if (artist != currentArtist)
        {
            if (itemsInGroup > 0)
                closeGroup();

            currentArtist = artist;
        }

        auto uid = (int) child.getProperty (uidId, 0);

        if (uid == 0)
        {
            // Stored in the entry, so the item keeps the same ID the next time the menu is built.
            uid = nextUid();
            child.setProperty (uidId, uid, nullptr);
        }

        juce::PopupMenu::Item item (child.getProperty (titleId).toString());
        // Whoever handles the choice subtracts idOffset to get the UID back.
        item.itemID = uid + idOffset;
        // i counts through the whole list, not the submenu: entry 250 is a quarter of the way
        // round the hue circle from baseColour.
        item.colour = i == 0 ? baseColour : baseColour.withRotatedHue ((float) i / 1000.0f);
        group.addItem (std::move (item));
        ++itemsInGroup;
    }

    // No change of artist follows the last group, so it is closed here.
    if (list.getNumChildren() > 0)
        closeGroup();

    return result;
}

juce::ValueTree findFirstWith (const juce::ValueTree& root, const juce::Identifier& property, const juce::var& value)
{
    // Depth first, a tree before its children, without recursion.
    std::vector<juce::ValueTree> pending { root };

    while (! pending.empty())
    {
        auto tree = std::move (pending.back());
        pending.pop_back();

        if (! tree.isValid())
            continue;

        if (const auto* found = tree.getPropertyPointer (property); found != nullptr && *found == value)
            return tree;

        // Pushed backwards so that the first child is popped first: a root with children A and B,
        // where A holds A1, is searched as root, A, A1, B.
        for (int i = tree.getNumChildren(); --i >= 0;)
            pending.push_back (tree.getChild (i));
    }

    return {};
}
} // namespace LibraryEntries

//==============================================================================
// The library's entry members: built on the scanner's thread, merged on the
// message thread.

juce::ValueTree LibraryManager::addAudioFile (const juce::String& path)
{
    return LibraryEntries::makeEntry (path);
}

juce::ValueTree LibraryManager::addSample (const juce::String& path)
{
    return LibraryEntries::makeEntry (path, LibraryEntries::Kind::sample);
}

juce::ValueTree LibraryManager::addTrack (const juce::String& path)
{
    return LibraryEntries::makeEntry (path, LibraryEntries::Kind::track);
}

void LibraryManager::fillEntryFromFile (juce::ValueTree& entry)
{
    LibraryEntries::fillEntryFromFile (entry);
}

juce::ValueTree LibraryManager::mergeScannedEntry (const juce::ValueTree& entry)
{
    // On another thread the entry is not merged and an invalid tree comes back.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return {};

    ensureLoaded();

    // Made on first use, on this thread, and kept: its path index follows the lists.
    if (adopter == nullptr)
        adopter = std::make_unique<LibraryEntries::Adopter> (samplesTree, tracksTree, [this] { return nextUid(); });

    return adopter->adopt (entry);
}

// The thread is returned unstarted and keeps a reference to this library, so it must not outlive
// it.
std::unique_ptr<juce::Thread> LibraryManager::createScanner (const juce::StringArray& folders)
{
    return std::make_unique<AudioScanner> (*this, folders);
}
