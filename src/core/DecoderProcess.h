// One run of the "KettlerunDecoder" program, the plug-in's side: the program
// beside the module that holds this code decodes one file from outside (audio,
// core/OutsideAudioDecoder.h; a picture, browser/PictureDecoder.h) and answers on
// a socket. A fault in a decoder, or work beyond the bounds the program sets
// itself, ends that process only.
//
// The program gets the file as its descriptor 0 and the socket as descriptor 3,
// with no signal blocked or ignored, an empty environment and nothing else of the
// host's. Ended (SIGKILL) and reaped with the object; a wait for it never blocks
// for good. Any thread but the audio thread; one thread at a time per object.
#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>

#include <sys/types.h>

// The decoder program this module starts: beside the module (the plug-in's shared
// library or the program) that holds this code, unless useDecoderProgram names
// another.
juce::File decoderProgram();

// Makes the decoder program another one, or the default again for an empty file.
// For tests that need a decoder which misbehaves. Any thread.
void useDecoderProgram (const juce::File& program);

// A descriptor moved above the numbers the program's standard descriptors and its
// socket take, close-on-exec (fd is closed; -1 stays -1).
int privateDescriptor (int fd);

class DecoderProcess
{
public:
    using Clock = std::chrono::steady_clock;

    // Starts the program with arguments after its name; fileFd becomes its
    // descriptor 0 (the caller keeps its own). None, with why set, when it cannot.
    static std::unique_ptr<DecoderProcess> start (int fileFd, const juce::StringArray& arguments, juce::String& why);

    ~DecoderProcess();

    // How long a receive may wait, and for what besides the bytes.
    struct Wait
    {
        int stallMs = 0; // nothing sent for this long ends the wait (0: no such bound)
        Clock::time_point deadline = Clock::time_point::max(); // nor may it last past this
        int wakeFd = -1; // readable once the waiting thread is to stop, so it need not poll for that
    };

    // Why the last receive gave up.
    enum class Failure
    {
        none,
        ended,    // the program closed the socket or ended
        stalled,  // past stallMs or the deadline
        stopped   // the thread was asked to exit, or wakeFd became readable
    };

    // Fills data; false when the program ended, stalled or the thread is to stop.
    bool receive (void* data, size_t size, const Wait& wait);
    Failure lastFailure() const noexcept { return failure; }

    bool send (const void* data, size_t size);

    // How the process ended, once end() has ended and reaped it.
    struct Ending
    {
        bool reaped = false;    // false: it could not be waited for (the host reaps its children itself)
        bool signalled = false; // ended by a signal (one sent here included)
        int signal = 0;
        int exitCode = 0;
        double processorMs = 0.0; // user and system time
    };

    // Ends the process (SIGKILL, when it has not ended by itself) and reaps it,
    // waiting for its exit (the end of a large process takes a moment) but never
    // for good. Returns at once when it was ended before.
    const Ending& end();

    // Sends the process SIGKILL, from any thread, while end() has not been called:
    // its exit starts at once, before the thread that owns this object gets to it.
    void kill() const noexcept;

private:
    DecoderProcess (pid_t, int socket, int pidfd);

    const pid_t pid;
    const int socket;
    const int pidfd; // readable once the process has ended; -1 where the system has none
    bool ended = false;
    Ending ending;
    Failure failure = Failure::none;

    JUCE_DECLARE_NON_COPYABLE (DecoderProcess)
};
