// "Pack Installer": unpacks downloaded pack archives into userRoot off the message
// thread, one after another in the order they were handed over. A pack of many
// thousand presets takes seconds to write.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class PackInstaller  : private juce::Thread
{
public:
    // Called on the installer's thread after each archive: whether it installed
    // whole. Not called for one cut short by the destruction.
    using Done = std::function<void (bool installed)>;

    explicit PackInstaller (Done onDone);
    // Stops between two entries (or two chunks of one) and waits for that: the
    // unfinished archive stays on disk.
    ~PackInstaller() override;

    // Message thread. Takes the archive over: it is moved aside at once, so a new download
    // of the same name is never mixed up with it, and deleted once unpacked. False
    // when it could not be moved.
    bool install (const juce::File& archive);

private:
    void run() override;

    Done onDone;
    juce::CriticalSection queueLock;
    juce::Array<juce::File> queue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackInstaller)
};
