// The library's "Sample" and "Track" entries: how one is made from an audio
// file, taken into its list, numbered, listed in a menu and found by path.
// The library's members are thin wrappers over these.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>

namespace LibraryEntries
{
// Files of this many whole seconds or more become tracks.
constexpr int trackSeconds = 60;
// A sample's menu item id is its "UID" plus this.
constexpr int sampleMenuIdOffset = 100000;
constexpr juce::uint32 sampleMenuColour = 0xFFADD8E6; // light blue
constexpr juce::uint32 trackMenuColour = 0xFF20B2AA;  // light sea green

// Pure text, either separator, any thread.
// The file name without extension: a leading dot starts no extension.
juce::String nameWithoutExtension (const juce::String& path);
// The folder that holds path ("/" for a file at the root; path itself without a separator).
juce::String folderOf (const juce::String& path);
// The name of that folder.
juce::String folderNameOf (const juce::String& path);

enum class Kind
{
    byLength,
    sample,
    track
};

// A new detached entry for the audio file at path, read once through the guarded
// opening (core/OutsideAudio.h): a "Sample" under a minute, else a "Track" (or the
// kind asked for). Invalid when the name ends in "_p", the path is no existing
// file, or the file is unreadable or beyond the bounds of outside audio. Any thread.
juce::ValueTree makeEntry (const juce::String& path, Kind kind = Kind::byLength);

// Sets what the entry lacks of name, title, source, length, duration and artist
// from the audio file its "path" names; leaves it as it is when the file is gone
// or unreadable. Any thread that owns the entry.
void fillEntryFromFile (juce::ValueTree& entry);

// Hands out the library's next "UID".
using UidSource = std::function<int()>;

// The direct children of one list by "path", kept current by listening to the
// list, so a scan's look-ups stay constant-time however long the list grows.
// What it cannot follow cheaply (an edited "path", a child added or moved among
// others of the same path) only marks it stale: the next look-up rebuilds it.
// Message thread.
class PathIndex : private juce::ValueTree::Listener
{
public:
    explicit PathIndex (juce::ValueTree list);
    ~PathIndex() override;

    // The first child whose "path" is path; invalid when none is.
    juce::ValueTree find (const juce::String& path);

private:
    void rebuild();

    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::ValueTree list;
    std::unordered_map<juce::String, juce::ValueTree> byPath;
    bool current = false;
    bool samePaths = false; // two children share a path, so their order decides
};

// Takes made entries into the library's lists. Message thread; lives as long as
// the lists it indexes.
class Adopter
{
public:
    Adopter (juce::ValueTree samples, juce::ValueTree tracks, UidSource nextUid);

    // An entry of the same "path" gets the made properties and keeps its "UID"
    // (numbered when it has none); a new one is numbered and a copy appended.
    // Returns the library's entry.
    juce::ValueTree adopt (const juce::ValueTree& made);

private:
    juce::ValueTree samples, tracks;
    UidSource nextUid;
    PathIndex samplesByPath, tracksByPath;
};

// Sorts list in place by "artist", then "title", then "path", each in natural
// order without regard to case (kick_2 before kick_10). Message thread.
void sortForMenu (juce::ValueTree& list);

// The entries of list grouped by "artist" in submenus, each listed by title
// (the list is sorted in place by sortForMenu), items in baseColour with hue
// raised by i / 1000, ids "UID" + idOffset; an entry without "UID" is
// numbered. Message thread.
juce::PopupMenu buildMenu (juce::ValueTree& list, juce::Colour baseColour, int idOffset, const UidSource& nextUid,
                           const juce::Drawable* submenuIcon);

// The first tree under root, depth first, whose property equals value.
juce::ValueTree findFirstWith (const juce::ValueTree& root, const juce::Identifier& property, const juce::var& value);
} // namespace LibraryEntries
