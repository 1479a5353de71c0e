// Small archives for extraction tests: each entry holds its own name as text.
#pragma once

#include <juce_core/juce_core.h>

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
} // namespace zip_test_archives
