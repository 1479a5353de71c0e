// Finds the preset files below a folder: names ending ".fx" in any letter case,
// hidden ones too, and anything that is no folder (the reader checks what it
// opens). The listing says what most entries are, so only links and entries of
// unknown kind cost a look at the file. Links are followed; a folder reached twice
// is walked once. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace PresetFileWalk
{
inline bool hasPresetExtension (const char* fileName)
{
    const auto length = std::strlen (fileName);
    return length >= 3 && ::strcasecmp (fileName + length - 3, ".fx") == 0;
}

namespace detail
{
template <typename Visit>
bool walk (const std::string& folder, std::set<std::pair<dev_t, ino_t>>& walked, Visit& visit)
{
    DIR* dir = ::opendir (folder.c_str());

    if (dir == nullptr)
        return true;

    struct stat info;

    if (::fstat (::dirfd (dir), &info) != 0 || ! walked.insert ({ info.st_dev, info.st_ino }).second)
    {
        ::closedir (dir);
        return true;
    }

    std::vector<std::string> subfolders;
    bool goOn = true;

    while (goOn)
    {
        const auto* entry = ::readdir (dir);

        if (entry == nullptr)
            break;

        const auto* name = entry->d_name;

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;

        auto isFolder = entry->d_type == DT_DIR;

        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            if (::stat ((folder + "/" + name).c_str(), &info) != 0)
                continue; // a dangling link

            isFolder = S_ISDIR (info.st_mode);
        }

        if (isFolder)
            subfolders.push_back (folder + "/" + name);
        else if (hasPresetExtension (name))
            goOn = visit (folder, name);
    }

    ::closedir (dir);

    for (const auto& subfolder : subfolders)
        if (goOn)
            goOn = walk (subfolder, walked, visit);

    return goOn;
}
} // namespace detail

// visit (folderPath, fileName) for each preset file; it returns false to end the
// walk. False when the walk was ended so.
template <typename Visit>
bool forEachPresetFile (const juce::File& folder, Visit&& visit)
{
    std::set<std::pair<dev_t, ino_t>> walked;
    return detail::walk (folder.getFullPathName().toStdString(), walked, visit);
}
} // namespace PresetFileWalk
