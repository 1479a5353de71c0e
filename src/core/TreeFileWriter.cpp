/*
 * Streams content into a temporary file and moves it over the target only after the write, flush
 * and status check succeed.
 */
#include "core/TreeFileWriter.h"

bool writeFileReplacing (const juce::File& file, const std::function<bool (juce::OutputStream&)>& write,
                         size_t bufferSize)
{
    juce::TemporaryFile temp (file);

    {
        juce::FileOutputStream out (temp.getFile(), bufferSize);

        if (! out.openedOk() || ! write (out))
            return false;

        // Flushed first, so the status check also sees errors from the buffered remainder.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // The stream's scope has ended, so the file is closed before it is moved.
    return temp.overwriteTargetFileWithTemporary();
}

bool writeTreeReplacingFile (const juce::ValueTree& tree, const juce::File& file, size_t bufferSize)
{
    return writeFileReplacing (file, [&tree] (juce::OutputStream& out)
                               {
                                   tree.writeToStream (out);
                                   return true;
                               },
                               bufferSize);
}
