// The per-plug-in settings file: "Live", arm-to-record, ten favourites and
// each parameter's settings part, stored in midiMapsDir under the processor's
// name as one binary tree stream.
//
// Threads: loadSettings reads on the load-save thread under pluginLock and
// replaces what it read on the message thread; saveSettings on the thread that
// destroys the root, after the load-save thread stopped.
#include "core/InternalPlugin.h"
#include "core/MessageThreadJob.h"
#include "core/TreeFileWriter.h"

#include "plugin/Defaults.h"
#include "plugin/MySharedData.h"

namespace
{
const juce::Identifier pluginNameId ("pluginName");
const juce::Identifier armToRecId ("armToRec");

constexpr int numFavourites = 10;
constexpr int fileBufferSize = 16384;

juce::Identifier favouriteKey (int index)
{
    return juce::Identifier ("favorite" + juce::String (index));
}

bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
}
} // namespace

void InternalPlugin::loadSettings()
{
    if (juce::Thread::currentThreadShouldExit())
        return;

    // Read into a tree of this thread's own: "settings", the favourites and the
    // "Live" look are the message thread's, which may be reading them now, so
    // they are replaced there. A run told to stop takes that job back and
    // leaves the settings unread (an unread file is never overwritten).
    auto loaded = MySharedData::loadPluginSettings (getName());
    auto read = loaded.isValid() ? loaded : juce::ValueTree ("settings");
    read.setProperty (pluginNameId, getName(), nullptr);

    liveParam.loadState (read);
    const bool live = liveParam.getValue() != 0.0f;
    const bool readArmToRec = (bool) read.getProperty (armToRecId, armToRec);

    juce::StringArray readFavourites;

    for (int i = 0; i < numFavourites; ++i)
        readFavourites.add (read[favouriteKey (i)].toString());

    for (int i = 0; i < getParameterCount(); ++i)
        getParameterById (i)->loadSettings (read);

    MessageThreadJob::run ([this, &read, &readFavourites, live, readArmToRec]
                           {
                               settings = read;
                               favourites = readFavourites;
                               armToRec = readArmToRec;
                               setLive (live);
                               settingsRead = true;
                           });
}

void InternalPlugin::saveSettings()
{
    for (int i = 0; i < numFavourites; ++i)
        settings.setProperty (favouriteKey (i), i < favourites.size() ? favourites[i] : juce::String(), nullptr);

    liveParam.saveState (settings);
    settings.setProperty (armToRecId, armToRec, nullptr);

    for (int i = 0; i < getParameterCount(); ++i)
        getParameterById (i)->saveSettings (settings);

    // Without a name the file was never read: an unread file is never overwritten.
    if (! settings.hasProperty (pluginNameId))
        return;

    const auto name = settings[pluginNameId].toString();

    if (! isPlainFileName (name))
        return;

    const auto file = midiMapsDir.getChildFile (name);

    if (file.isDirectory() && ! file.deleteRecursively())
        return;

    if (! file.getParentDirectory().createDirectory())
        return;

    // Written beside the target and moved into place, so a crash keeps the old file.
    writeTreeReplacingFile (settings, file, fileBufferSize);
}
