// "Pack Installer": unpacks downloaded pack archives into userRoot off the message
// thread, one after another in the order they were handed over. A pack of many
// thousand presets takes a second or two to write.
//
// An archive handed over waits in the folder of unfinished installs (under libraryDir,
// which no pack may write to) until it is unpacked whole, so an install cut short by
// a host that quit, or by a crash, is done again from the start when the library next
// starts: every entry is written again, each one whole or not at all. An archive
// whose install was begun maxStarts times without ever ending (it kills the process
// each time) is given up, so it cannot keep a host from starting. One that does not
// install whole, or is given up, is kept in failedPacksFolder under the name it was
// handed over as, and the failure logged.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class PackInstaller  : private juce::Thread
{
public:
    // Called on the installer's thread after each archive: whether it installed
    // whole. Not called for one cut short by the destruction.
    using Done = std::function<void (bool installed)>;

    // beforeStep, when given, is called on the installer's thread before each entry
    // of an archive and each chunk of one (a test holds an install there).
    explicit PackInstaller (Done onDone, std::function<void()> beforeStep = {});
    // Stops between two entries (or two chunks of one) and waits for that: the
    // unfinished archive stays in the folder of unfinished installs.
    ~PackInstaller() override;

    // Message thread. Takes the archive over: it is moved into the folder of
    // unfinished installs at once, so a new download of the same name is never mixed up
    // with it, and deleted once unpacked whole. False when it could not be moved there
    // (it is then kept in failedPacksFolder, or left where it is).
    bool install (const juce::File& archive);

    // Any thread. Queues the archives that an earlier run (of this or another process)
    // left unfinished, oldest first; the folder is read on the installer's thread.
    void resumeUnfinished();

    // libraryDir / "Pack Installs": "<number>.<starts>.<name handed over as>",
    // numbered in the order they were handed over, with the count of installs begun
    // and never ended ("<number>.<starts>.zip" from older versions).
    static juce::File unfinishedFolder();
    static constexpr int maxStarts = 3;

private:
    void run() override;
    void installOne (const juce::File& archive);
    bool takeOver (const juce::File& archive);
    void queueAndStart (const juce::Array<juce::File>& archives);
    void takeNext (juce::File& archive);
    void keepFailed (const juce::File& archive, const juce::String& original, juce::int64 number, const juce::String& cause);

    Done onDone;
    std::function<void()> beforeStep;
    juce::CriticalSection queueLock;
    juce::Array<juce::File> queue; // in the order handed over
    bool listUnfinishedFirst = false; // under queueLock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackInstaller)
};
