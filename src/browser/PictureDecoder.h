// The decoding of a picture from outside (PNG, JPEG, GIF), as the "KettlerunDecoder"
// program runs it in its picture mode for the picture store (browser/Pictures.h):
// the header check, then the framework's mended readers, under the processor-time
// and memory bounds the program sets itself. Whatever the bytes do to a reader (a
// loop nobody has listed, a fault), it ends that process only, and the store ends
// it whenever the store goes.
//
// The program gets the file as its descriptor 0 (a regular file, or bytes in a
// memory file) and a socket to the plug-in as descriptor 3, and answers once
// (Reply below), then ends.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace picture_decoder
{
// The program's argument that selects the picture mode.
inline constexpr const char* programArgument = "picture";

// The processor time a decode may take in the program, and the memory (its data,
// the heap and every private mapping) it may hold. The largest pictures allowed
// take a fraction of either (measured in bench/browser/PicturesBench.cpp): a
// 4096 x 4096 photo's PNG half a second alone, over one with every core of a
// shared machine busy, so the bound leaves room for that machine.
inline constexpr int maxProcessorMs = 4000;
inline constexpr std::int64_t maxMemoryBytes = (std::int64_t) 256 << 20;

// The reply: replyMagic, a status byte, for a picture its width and height (32
// bits each) and bytes per pixel (4: ARGB premultiplied, 3: RGB, 1: one channel)
// and then its rows, top first, each width times that many bytes; last, the bytes
// the program read from the file, the reads it made for them and its peak resident
// memory in KiB (64 bits each), and endMagic. Little-endian.
inline constexpr std::uint32_t replyMagic = 0x3143504b; // "KPC1"
inline constexpr std::uint32_t endMagic = 0x4450434b;   // "KCPD"
inline constexpr std::uint8_t replyNone = 0, replyPicture = 1, replyRefused = 2;

// The size a PNG, JPEG or GIF header from in's position declares (for a GIF, the
// larger of its screen and its first frame); empty when the bytes are none of
// these or their header is cut short or declares nothing. Reads only the header
// (for a JPEG, the segments before its frame header). Any thread.
juce::Rectangle<int> declaredSize (juce::InputStream& in);

// What the program does with the bytes, in this process: the picture in in when its
// header declares a size within maxSide on both sides, decoded by the framework's
// reader; none for anything else. refused tells whether the header alone turned it
// away, before any decoding. The fuzz targets run this. Any thread; on a
// juce::Thread asked to exit the readers end at their next read or row.
juce::Image decodeHere (juce::InputStream& in, bool& refused);

// The program's bounds, which serve sets first: past maxProcessorMs of its processor
// time the kernel ends the process (SIGXCPU, whose default is to end it; the program
// writes no core file), and memory beyond maxMemoryBytes is not given to it, whatever
// the readers do. Under a sanitizer, which maps far more memory than it uses and
// runs code several times slower, no bound of memory and five times the time.
void boundThisProcess();

// The program's picture mode: sets its bounds, decodes the file on fileFd and
// answers on socketFd. The process's exit code.
int serve (int fileFd, int socketFd);
} // namespace picture_decoder
