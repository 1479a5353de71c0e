#include "library/ZipExtraction.h"

#include "core/OutsideAudio.h"
#include "core/OutsideFiles.h"
#include "library/ZipReading.h"
#include "plugin/Defaults.h"
#include "plugin/ProductIdentity.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
// Well-formed UTF-8 only: no stray continuation byte, no lead cut short, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool isValidUtf8 (const std::string& bytes)
{
    const auto* p = reinterpret_cast<const juce::uint8*> (bytes.data());
    const auto* end = p + bytes.size();

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        int more = 0;
        juce::uint32 c = 0, lowest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
            more = 1, c = lead & 0x1f, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            more = 2, c = lead & 0x0f, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            more = 3, c = lead & 0x07, lowest = 0x10000;
        else
            return false;

        if (end - p < more)
            return false;

        for (int i = 0; i < more; ++i, ++p)
        {
            if ((*p & 0xc0) != 0x80)
                return false;

            c = (c << 6) | (*p & 0x3f);
        }

        if (c < lowest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
    }

    return true;
}

// The folder names that lead from the destination to the entry, the entry's own name
// last. False when the name may not choose a path: empty, not UTF-8, holding a
// control character (NUL included, which would cut the name short), absolute, or
// climbing out of the destination. Either separator counts.
bool pathBelowDestination (const std::string& raw, std::vector<std::string>& names, bool& isFolder)
{
    names.clear();

    // A String ends at a NUL, so the control-character check alone would pass the
    // name cut short there.
    if (raw.empty() || raw.find ('\0') != std::string::npos || ! isValidUtf8 (raw)
        || holdsControlCharacters (juce::String::fromUTF8 (raw.data(), (int) raw.size())))
        return false;

    if (raw.front() == '/' || raw.front() == '\\')
        return false;

    isFolder = raw.back() == '/' || raw.back() == '\\';
    size_t start = 0;

    while (start <= raw.size())
    {
        auto stop = raw.find_first_of ("/\\", start);

        if (stop == std::string::npos)
            stop = raw.size();

        const auto name = raw.substr (start, stop - start);

        if (name == "..")
        {
            if (names.empty())
                return false;

            names.pop_back();
        }
        else if (! name.empty() && name != ".")
        {
            names.push_back (name);
        }

        start = stop + 1;
    }

    return ! names.empty();
}

std::string joined (const std::vector<std::string>& names, size_t count)
{
    std::string path;

    for (size_t i = 0; i < count; ++i)
        path += (i > 0 ? "/" : "") + names[i];

    return path;
}

juce::String textOf (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Code points that a disk folding names may leave out of them (Unicode's default
// ignorables: joiners, direction marks, variation selectors and the like).
bool isIgnorable (juce::juce_wchar c) noexcept
{
    const auto in = [c] (juce::juce_wchar first, juce::juce_wchar last) { return c >= first && c <= last; };

    return c == 0xad || c == 0x34f || c == 0x61c || in (0x115f, 0x1160) || in (0x17b4, 0x17b5) || in (0x180b, 0x180f)
           || in (0x200b, 0x200f) || in (0x202a, 0x202e) || in (0x2060, 0x206f) || c == 0x3164 || in (0xfe00, 0xfe0f)
           || c == 0xfeff || c == 0xffa0 || in (0xfff0, 0xfff8) || in (0x1bca0, 0x1bca3) || in (0x1d173, 0x1d17a)
           || in (0xe0000, 0xe0fff);
}

// The ASCII letters a character folds to, for those outside ASCII that fold to any.
const char* asciiFoldOf (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case 0x212a: return "k"; // KELVIN SIGN
        case 0x17f: return "s";  // LATIN SMALL LETTER LONG S
        case 0x130: return "i";  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        case 0x131: return "i";  // LATIN SMALL LETTER DOTLESS I
        case 0xdf: return "ss";
        case 0x1e9e: return "ss";
        case 0xfb00: return "ff";
        case 0xfb01: return "fi";
        case 0xfb02: return "fl";
        case 0xfb03: return "ffi";
        case 0xfb04: return "ffl";
        case 0xfb05: return "st";
        case 0xfb06: return "st";
        default: return nullptr;
    }
}

// The folded names that lead from folder to file; none when file is not inside it.
juce::StringArray foldedNamesBelow (const juce::File& file, const juce::File& folder)
{
    juce::StringArray names;

    if (file.isAChildOf (folder))
    {
        names.addTokens (file.getRelativePathFrom (folder), "/", {});

        for (auto& name : names)
            name = foldedName (name);
    }

    return names;
}

bool startsWith (const juce::StringArray& names, const juce::StringArray& prefix)
{
    if (prefix.isEmpty() || prefix.size() > names.size())
        return false;

    for (int i = 0; i < prefix.size(); ++i)
        if (names[i] != prefix[i])
            return false;

    return true;
}

//==============================================================================
// Opens the folders below the destination one name at a time, making those that are
// missing and never passing through a link (errno ELOOP) or a file (ENOTDIR), so no
// entry can be carried out of the destination by what lies on disk. The last folder
// stays open: a pack's entries mostly share theirs.
class FolderOpener
{
public:
    explicit FolderOpener (const juce::File& destination)
    {
        destination.createDirectory();
        root = ::open (destination.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    ~FolderOpener()
    {
        forget();

        if (root >= 0)
            ::close (root);
    }

    bool isOpen() const noexcept { return root >= 0; }

    // The folder of the first count names; -1 with errno set when it cannot be had.
    int open (const std::vector<std::string>& names, size_t count)
    {
        if (count == 0)
            return root;

        if (cached >= 0 && cachedNames.size() == count && std::equal (cachedNames.begin(), cachedNames.end(), names.begin()))
            return cached;

        forget();
        auto fd = root;

        for (size_t i = 0; i < count; ++i)
        {
            auto next = openFolder (fd, names[i]);

            if (next < 0 && errno == ENOENT && (::mkdirat (fd, names[i].c_str(), 0777) == 0 || errno == EEXIST))
                next = openFolder (fd, names[i]);

            const auto error = errno;

            if (fd != root)
                ::close (fd);

            if (next < 0)
            {
                errno = error;
                return -1;
            }

            fd = next;
        }

        cached = fd;
        cachedNames.assign (names.begin(), names.begin() + (std::ptrdiff_t) count);
        return cached;
    }

private:
    static int openFolder (int parent, const std::string& name)
    {
        const auto fd = ::openat (parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        // A link fails as "not a folder"; say what it is.
        if (struct stat info {}; fd < 0 && errno == ENOTDIR && ::fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                 && S_ISLNK (info.st_mode))
            errno = ELOOP;

        return fd;
    }

    void forget()
    {
        if (cached >= 0)
            ::close (cached);

        cached = -1;
        cachedNames.clear();
    }

    int root = -1, cached = -1;
    std::vector<std::string> cachedNames;

    JUCE_DECLARE_NON_COPYABLE (FolderOpener)
};

//==============================================================================
enum class Move
{
    moved,
    exists, // something stands at the new name: nothing moved
    failed
};

// Moves a file to a new name only where nothing stands. No check beforehand: a file
// that another writer puts there meanwhile is never replaced either.
Move moveWithoutReplacing (int fromDir, const char* from, int toDir, const char* to)
{
    if (::renameat2 (fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return Move::moved;

    // File systems without that rename: a hard link never replaces a file either.
    if (errno == EINVAL || errno == ENOSYS)
    {
        if (::linkat (fromDir, from, toDir, to, 0) == 0)
        {
            ::unlinkat (fromDir, from, 0);
            return Move::moved;
        }

        // Nor hard links: the check beside the move is the best there is.
        if (struct stat info {}; errno != EEXIST)
        {
            if (::fstatat (toDir, to, &info, AT_SYMLINK_NOFOLLOW) == 0)
                errno = EEXIST;
            else if (errno == ENOENT && ::renameat (fromDir, from, toDir, to) == 0)
                return Move::moved;
        }
    }

    return errno == EEXIST ? Move::exists : Move::failed;
}

//==============================================================================
// An entry written beside its target under a hidden name and moved over it only once
// whole, so nobody ever sees half a file, and a write cut short leaves the old file.
// The hidden name is the same for each target, so the next install of the entry
// takes over what a killed process left; a lock keeps two processes that write the
// same target at once apart.
class EntryFile
{
public:
    EntryFile (int folderFd, std::string targetName) : folder (folderFd), target (std::move (targetName))
    {
        // The hidden name must stay within the longest file name (255 bytes).
        temporary = target.size() <= 200 ? "." + target + ".unpacking"
                                         : ".unpacking-"
                                               + juce::String::toHexString ((juce::int64) zip_reading::updateCrc (0, target.data(), target.size()))
                                                     .toStdString();

        for (int attempt = 0; attempt < 3 && fd < 0; ++attempt)
        {
            // Read too when a file already at the target is compared with it.
            const auto opened = ::openat (folder, temporary.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);

            if (opened < 0)
                return;

            // Another writer holds it; one that moved it into place before we locked it
            // left us a file that is no longer the hidden one.
            struct stat ours {}, named {};

            if (::flock (opened, LOCK_EX | LOCK_NB) != 0)
            {
                ::close (opened);
                return;
            }

            // A new file is empty; truncating one anyway makes the file system write it
            // out on close.
            if (::fstat (opened, &ours) == 0 && ::fstatat (folder, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0
                && ours.st_ino == named.st_ino && ours.st_dev == named.st_dev
                && (ours.st_size == 0 || ::ftruncate (opened, 0) == 0))
                fd = opened;
            else
                ::close (opened);
        }
    }

    ~EntryFile()
    {
        if (fd >= 0)
            discard();
    }

    bool isOpen() const noexcept { return fd >= 0; }

    bool write (const char* data, size_t numBytes) { return writeWholeToDescriptor (fd, data, numBytes); }

    // Stamps the file with time and moves it over the target.
    bool commit (juce::Time time)
    {
        stamp (time);

        if (::renameat (folder, temporary.c_str(), folder, target.c_str()) != 0)
        {
            discard();
            return false;
        }

        ::close (fd);
        fd = -1;
        return true;
    }

    enum class Added
    {
        written,
        same,  // the file there holds these bytes already: left as it is
        other, // something else stands there: left as it is
        failed
    };

    // Stamps the file with time and moves it to the target only where nothing stands.
    Added commitNew (juce::Time time, char* buffer, char* otherBuffer, size_t bufferBytes)
    {
        stamp (time);

        const auto move = moveWithoutReplacing (folder, temporary.c_str(), folder, target.c_str());

        if (move == Move::moved)
            return closed (Added::written);

        const auto result = move == Move::exists ? (holdsTheSameAsTarget (buffer, otherBuffer, bufferBytes) ? Added::same : Added::other)
                                                 : Added::failed;
        discard();
        return result;
    }

    void stamp (juce::Time time)
    {
        const auto ms = time.toMilliseconds();
        timespec stamps[2];
        stamps[0].tv_sec = (time_t) (ms / 1000);
        stamps[0].tv_nsec = (long) (ms % 1000) * 1000000;

        if (stamps[0].tv_nsec < 0)
        {
            stamps[0].tv_sec -= 1;
            stamps[0].tv_nsec += 1000000000;
        }

        stamps[1] = stamps[0];
        ::futimens (fd, stamps);
    }

    void discard()
    {
        ::unlinkat (folder, temporary.c_str(), 0);
        ::close (fd);
        fd = -1;
    }

private:
    Added closed (Added result)
    {
        ::close (fd);
        fd = -1;
        return result;
    }

    // Whether the target is a regular file (not followed through a link) of the bytes
    // written here.
    bool holdsTheSameAsTarget (char* ours, char* theirs, size_t bufferBytes) const
    {
        const auto there = ::openat (folder, target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (there < 0)
            return false;

        struct stat a {}, b {};
        auto same = ::fstat (fd, &a) == 0 && ::fstat (there, &b) == 0 && S_ISREG (b.st_mode) && a.st_size == b.st_size
                    && ::lseek (fd, 0, SEEK_SET) == 0;

        for (off_t left = a.st_size; same && left > 0;)
        {
            const auto wanted = (size_t) juce::jmin ((off_t) bufferBytes, left);
            same = readWholeFromDescriptor (fd, ours, wanted) && readWholeFromDescriptor (there, theirs, wanted)
                   && std::equal (ours, ours + wanted, theirs);
            left -= (off_t) wanted;
        }

        ::close (there);
        return same;
    }

    int folder, fd = -1;
    std::string target, temporary;

    JUCE_DECLARE_NON_COPYABLE (EntryFile)
};

//==============================================================================
struct Extraction
{
    const ZipExtractionRules& rules;
    zip_reading::Reader& reader;
    FolderOpener folders;
    std::string destination = pathOf (rules.destination);
    std::vector<juce::StringArray> protectedPaths; // folded, below the destination
    juce::int64 budget;

    static constexpr int chunkBytes = 0x10000;
    juce::HeapBlock<char> chunk { chunkBytes }, otherChunk { chunkBytes };

    // Entries of one pack mostly share a time stamp; converting one costs a time-zone look-up.
    juce::uint32 lastStamp = 0;
    juce::Time lastTime;

    Extraction (const ZipExtractionRules& r, zip_reading::Reader& archiveReader, juce::int64 bytesAllowed)
        : rules (r), reader (archiveReader), folders (r.destination), budget (bytesAllowed)
    {
        for (const auto* list : { &rules.protectedFiles, &rules.protectedFolders })
            for (const auto& f : *list)
                if (const auto names = foldedNamesBelow (f, rules.destination); ! names.isEmpty())
                    protectedPaths.push_back (names);
    }

    // At or below a protected path, as a disk folding names may take the names.
    bool isProtected (const juce::StringArray& names) const
    {
        juce::StringArray folded;

        for (const auto& name : names)
            folded.add (foldedName (name));

        return std::any_of (protectedPaths.begin(), protectedPaths.end(),
                            [&] (const auto& path) { return startsWith (folded, path); });
    }

    // The entry's own time, but never later than now: look-ups that take the newest file
    // of a name (a preset's) would prefer one dated in the future over anything the user
    // saves until then.
    juce::Time timeOf (const zip_reading::Entry& entry)
    {
        const auto stamp = ((juce::uint32) entry.dosDate << 16) | entry.dosTime;

        if (stamp != lastStamp || lastTime == juce::Time())
        {
            lastStamp = stamp;
            lastTime = entry.time();
        }

        return juce::jmin (lastTime, juce::Time::getCurrentTime());
    }

    juce::Result folderFailure (const std::vector<std::string>& names, size_t count, const std::string& path) const
    {
        if (errno == ELOOP)
            return juce::Result::fail ("Parent directory leads through symlink for target file: " + textOf (path));

        return juce::Result::fail ("Failed to create target folder: " + textOf (destination + "/" + joined (names, count)));
    }

    juce::Result makeFolder (const std::vector<std::string>& names, const std::string& path)
    {
        return folders.open (names, names.size()) >= 0 ? juce::Result::ok() : folderFailure (names, names.size(), path);
    }

    // Writes one file entry, counting its bytes against what the archive may still
    // unpack to. The stream is read as it inflates, so a lying header cannot make it
    // write more; what it unpacked must then match the size and CRC the archive lists.
    // With addOnly, a file already at the target is left as it is: refused is set
    // unless it holds the very bytes of the entry.
    juce::Result writeFile (const zip_reading::Entry& entry, const std::vector<std::string>& names,
                            const juce::String& path, bool addOnly, bool& refused, bool& stopped)
    {
        juce::String reason;
        const auto in = reader.openEntry (entry, reason);

        if (in == nullptr)
            return juce::Result::fail ("Failed to read " + path + " from the archive: " + reason);

        const auto folderFd = folders.open (names, names.size() - 1);

        if (folderFd < 0)
            return folderFailure (names, names.size() - 1, path.toStdString());

        EntryFile out (folderFd, names.back());

        if (! out.isOpen())
            return juce::Result::fail ("Failed to write to target file: " + path);

        juce::uint32 crc = 0;
        juce::int64 unpacked = 0;

        for (;;)
        {
            if (rules.shouldStop != nullptr && rules.shouldStop())
            {
                stopped = true;
                return juce::Result::ok();
            }

            const auto got = in->read (chunk.get(), chunkBytes);

            if (got <= 0)
                break;

            if (got > budget)
                return juce::Result::fail ("The archive unpacks to more than its size limit: " + textOf (names.back())
                                           + " not written");

            budget -= got;
            unpacked += got;
            crc = zip_reading::updateCrc (crc, chunk.get(), (size_t) got);

            if (! out.write (chunk.get(), (size_t) got))
                return juce::Result::fail ("Failed to write to target file: " + path);
        }

        if (unpacked != (juce::int64) entry.size || crc != entry.crc)
            return juce::Result::fail ("The archive is damaged: " + path + " does not unpack to what it lists");

        if (! addOnly)
            return out.commit (timeOf (entry)) ? juce::Result::ok() : juce::Result::fail ("Failed to write to target file: " + path);

        switch (out.commitNew (timeOf (entry), chunk.get(), otherChunk.get(), (size_t) chunkBytes))
        {
            case EntryFile::Added::written:
            case EntryFile::Added::same: return juce::Result::ok();
            case EntryFile::Added::other: refused = true; return juce::Result::ok();
            case EntryFile::Added::failed: break;
        }

        return juce::Result::fail ("Failed to write to target file: " + path);
    }
};
} // namespace

juce::String ZipExtractionOutcome::describeFailure() const
{
    juce::StringArray causes;

    if (notAFile)
        causes.add ("it is no regular file (a FIFO, a device, a socket or a folder), so it was not opened");

    if (notAnArchive)
        causes.add ("it is no zip archive (or one of a kind not read)");

    if (result.failed())
        causes.add (result.getErrorMessage());

    if (skipped > 0)
        causes.add ("refused " + juce::String (skipped) + (skipped == 1 ? " entry" : " entries") + " (the first: "
                    + firstSkipped.quoted() + ")");

    if (stopped)
        causes.add ("it was stopped");

    return causes.joinIntoString ("; ");
}

juce::String foldedName (const juce::String& name)
{
    juce::String folded;
    folded.preallocateBytes (name.getNumBytesAsUTF8());

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isIgnorable (c))
            continue;

        if (const auto* ascii = asciiFoldOf (c))
            folded << ascii;
        else
            folded << (c >= 'A' && c <= 'Z' ? (juce::juce_wchar) (c + ('a' - 'A')) : c);
    }

    return folded.trimCharactersAtEnd (". ");
}

namespace
{
// Equal but for the letter case of ASCII letters: no other character counts as another's
// (the framework's comparison would take LONG S for "S").
bool equalsIgnoringAsciiCase (const juce::String& a, const juce::String& b)
{
    const auto lower = [] (juce::juce_wchar c) { return c >= 'A' && c <= 'Z' ? (juce::juce_wchar) (c + ('a' - 'A')) : c; };
    auto p = a.getCharPointer(), q = b.getCharPointer();

    for (;;)
    {
        const auto c = p.getAndAdvance(), d = q.getAndAdvance();

        if (lower (c) != lower (d))
            return false;

        if (c == 0)
            return true;
    }
}

// An audio file by its name: the kinds the system reads from outside.
bool isAudioFileName (const juce::String& name)
{
    static const auto extensions = OutsideAudioFormat().getFileExtensions();
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 && extensions.contains (name.substring (dot).toLowerCase());
}

// What a pack holds, as the maker's export writes it (presets at their path below
// userRoot, the clips they use at the path the store downloads them to), and sample
// banks as the store downloads them.
ZipEntryUse packEntryUse (juce::StringArray& names, bool isFolder)
{
    const auto depth = names.size();

    // The first folder is the system's in any ASCII letter case (a pack made on a disk
    // that folds names may write "presets"), and is then spelt as the system spells it.
    const auto under = [&names] (const juce::File& folder)
    {
        if (! equalsIgnoringAsciiCase (names[0], folder.getFileName()))
            return false;

        names.set (0, folder.getFileName());
        return true;
    };

    // Presets / plug-in / pack / preset. The pack "User" is the user's own presets.
    if (under (userPresetsDir))
    {
        if (depth >= 3 && foldedName (names[2]) == foldedName ("User"))
            return ZipEntryUse::refuse;

        return isFolder || depth >= 4 ? ZipEntryUse::write : ZipEntryUse::refuse;
    }

    // The store's own downloads: what a pack adds there stands beside what the store
    // and other packs put there, never over it.
    if (under (downloadsDir))
        return isFolder || (depth >= 2 && isAudioFileName (names[depth - 1])) ? ZipEntryUse::add : ZipEntryUse::refuse;

    if (under (sampleBanksDir))
        return isFolder || depth >= 2 ? ZipEntryUse::add : ZipEntryUse::refuse;

    // Anything else, "Presets." and "Pre<ZERO WIDTH SPACE>sets" among them.
    return ZipEntryUse::refuse;
}
} // namespace

ZipExtractionRules userRootArchiveRules()
{
    ZipExtractionRules rules;
    rules.destination = userRoot;
    // The older settings file is moved over the current one at the next start.
    rules.protectedFiles = { userRoot.getChildFile ("plugins.xml"), userRoot.getChildFile ("crashLog"),
                             userRoot.getChildFile (getProductName() + ".") };
    rules.protectedFolders = { settingsDir, midiMapsDir, libraryDir, updatesDir, failedPacksFolder() };
    rules.use = packEntryUse;
    return rules;
}

juce::File failedPacksFolder()
{
    return userRoot.getChildFile ("Failed Packs");
}

juce::File keepFailedPack (const juce::File& archive, const juce::String& name)
{
    const auto folder = failedPacksFolder();

    if (! folder.createDirectory())
        return {};

    const auto plain = juce::File::createLegalFileName (name).trim();
    const auto file = folder.getChildFile (plain.isEmpty() || plain.startsWithChar ('.') ? "pack.zip" : plain);
    const auto stem = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    const auto from = archive.getFullPathName();

    for (int n = 1; n < 10000; ++n)
    {
        const auto kept = n == 1 ? file : folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);
        const auto to = kept.getFullPathName();

        // Never over a pack kept earlier, even one another process keeps at this moment.
        const auto move = moveWithoutReplacing (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8());

        if (move == Move::moved)
            return kept;

        if (move == Move::failed)
            return {};
    }

    return {};
}

ZipExtractionOutcome extractZipArchive (const juce::File& archive, const ZipExtractionRules& rules)
{
    ZipExtractionOutcome outcome;
    zip_reading::Reader reader (archive);

    if (reader.isNotAFile())
    {
        outcome.notAFile = true;
        return outcome;
    }

    if (! reader.isArchive())
    {
        outcome.notAnArchive = true;
        return outcome;
    }

    if (reader.getNumEntries() == 0)
    {
        if (reader.getProblem().isNotEmpty())
            outcome.result = juce::Result::fail (reader.getProblem());

        return outcome;
    }

    Extraction extraction (rules, reader, juce::jmin (rules.maxTotalBytes, archive.getSize() * (juce::int64) rules.maxExpansion));

    if (! extraction.folders.isOpen())
    {
        outcome.result = juce::Result::fail ("Failed to create target folder: " + rules.destination.getFullPathName());
        return outcome;
    }

    zip_reading::Entry entry;
    std::vector<std::string> names;

    while (reader.next (entry))
    {
        if (rules.shouldStop != nullptr && rules.shouldStop())
        {
            outcome.stopped = true;
            return outcome;
        }

        bool isFolder = false;
        const auto refuse = [&]
        {
            constexpr int longestLogged = 200;

            if (outcome.skipped++ == 0)
                outcome.firstSkipped = isValidUtf8 (entry.name)
                                           ? withoutControlCharacters (textOf (entry.name)).substring (0, longestLogged)
                                           : juce::String ("a name that is not UTF-8");
        };

        if (entry.isLink() || ! pathBelowDestination (entry.name, names, isFolder))
        {
            refuse();
            continue;
        }

        juce::StringArray texts;

        for (const auto& name : names)
            texts.add (textOf (name));

        const auto asStored = texts;
        auto use = extraction.isProtected (texts) ? ZipEntryUse::refuse
                   : rules.use != nullptr        ? rules.use (texts, isFolder)
                                                 : ZipEntryUse::write;

        // Written under the names the rules gave it, which must pass as the stored ones did.
        if (use != ZipEntryUse::refuse && texts != asStored)
        {
            if (texts.size() != (int) names.size() || extraction.isProtected (texts))
                use = ZipEntryUse::refuse;
            else
                for (int i = 0; i < texts.size(); ++i)
                    names[(size_t) i] = texts[i].toStdString();
        }

        if (use == ZipEntryUse::refuse)
        {
            refuse();
            continue;
        }

        const auto path = extraction.destination + "/" + joined (names, names.size());

        // Folders opened one by one could go deeper than any path can name: nothing
        // could reach or remove them again.
        if (path.size() >= PATH_MAX)
        {
            outcome.result = juce::Result::fail ("The path is too long to be written: " + textOf (path.substr (0, 200)) + "...");
            return outcome;
        }

        bool refused = false;
        const auto result = isFolder ? extraction.makeFolder (names, path)
                                     : extraction.writeFile (entry, names, textOf (path), use == ZipEntryUse::add,
                                                             refused, outcome.stopped);

        if (outcome.stopped)
            return outcome;

        if (result.failed())
        {
            outcome.result = result;
            return outcome;
        }

        if (refused)
            refuse();
        else
            ++outcome.extracted;
    }

    if (reader.getProblem().isNotEmpty())
        outcome.result = juce::Result::fail (reader.getProblem());

    return outcome;
}
