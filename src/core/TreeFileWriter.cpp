#include "core/TreeFileWriter.h"

bool writeTreeReplacingFile (const juce::ValueTree& tree, const juce::File& file, size_t bufferSize)
{
    juce::TemporaryFile temp (file);

    {
        juce::FileOutputStream out (temp.getFile(), bufferSize);

        if (! out.openedOk())
            return false;

        tree.writeToStream (out);
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}
