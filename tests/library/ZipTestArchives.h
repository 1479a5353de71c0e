// Small archives for extraction tests: each entry holds its own name as text.
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>

namespace zip_test_archives
{
inline void addNamedEntry (juce::ZipFile::Builder& builder, const juce::String& name)
{
    builder.addEntry (new juce::MemoryInputStream (name.toRawUTF8(), name.getNumBytesAsUTF8(), true),
                      0, name, juce::Time::getCurrentTime());
}

inline bool writeArchive (const juce::File& zipFile, juce::ZipFile::Builder& builder)
{
    if (! zipFile.getParentDirectory().createDirectory())
        return false;

    juce::FileOutputStream out (zipFile);
    return out.openedOk() && builder.writeToStream (out, nullptr);
}

inline juce::File writeZip (const juce::File& zipFile, const juce::StringArray& entryNames)
{
    juce::ZipFile::Builder builder;

    for (const auto& name : entryNames)
        addNamedEntry (builder, name);

    writeArchive (zipFile, builder);
    return zipFile;
}

// The archive's bytes with every stored copy of one entry's name (its local header's
// and its directory record's) replaced by raw bytes of the same length: names no
// String can carry, such as one holding a NUL or broken UTF-8.
inline juce::MemoryBlock withNameBytes (const juce::MemoryBlock& zip, const juce::String& placeholder, const std::string& raw)
{
    jassert ((size_t) placeholder.getNumBytesAsUTF8() == raw.size());
    juce::MemoryBlock patched (zip);
    auto* bytes = static_cast<char*> (patched.getData());
    const std::string wanted (placeholder.toRawUTF8());

    for (size_t p = 0; p + wanted.size() <= patched.getSize(); ++p)
        if (std::equal (wanted.begin(), wanted.end(), bytes + p))
            std::copy (raw.begin(), raw.end(), bytes + p);

    return patched;
}

inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Each entry holds its own name, stored (level 0) unless told.
inline juce::MemoryBlock zipBytes (const juce::StringArray& entryNames, int compressionLevel = 0)
{
    juce::ZipFile::Builder builder;

    for (const auto& name : entryNames)
        builder.addEntry (new juce::MemoryInputStream (name.toRawUTF8(), name.getNumBytesAsUTF8(), true),
                          compressionLevel, name, juce::Time::getCurrentTime());

    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}
} // namespace zip_test_archives
