// Fuzz targets: functions that take any bytes as an outside file would bring them
// and must neither crash, hang nor take memory beyond their bounds. Each target is
// built into the test binary, which replays its seeds and every input a fuzz run
// kept (FuzzReplay.*), and into the libFuzzer binary scripts/fuzz.sh builds with
// clang and AddressSanitizer. Any thread but the message thread: in both binaries
// the main thread runs the message loop while targets run on another.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_targets
{
using Run = int (*) (const std::uint8_t* data, std::size_t size);

struct Target
{
    const char* group; // what scripts/fuzz.sh runs together, e.g. "pictures"
    const char* name;  // the folder of its seeds and findings, e.g. "jpeg"
    Run run;
};

// Every target linked in, in registration order.
std::vector<Target>& all();

// The target of that name, or of none.
const Target* find (const juce::String& name);

struct Registration
{
    Registration (const char* group, const char* name, Run run) { all().push_back ({ group, name, run }); }
};

// A folder of this process's own for the files a target writes, emptied at exit.
juce::File scratchFolder();

// The bytes as the regular file "input.<extension>" in the scratch folder, replaced
// at each call: the readers under test open files, as they do a user's.
juce::File writeInput (const std::uint8_t* data, std::size_t size, const juce::String& extension);
} // namespace fuzz_targets

// Defines a target: KETTLERUN_FUZZ_TARGET (pictures, jpeg) { ...; return 0; }, with
// data and size in scope. Names are unique across all targets.
#define KETTLERUN_FUZZ_TARGET(group, name)                                                                      \
    static int kettlerunFuzz_##name (const std::uint8_t* data, std::size_t size);                             \
    static const fuzz_targets::Registration kettlerunFuzzRegistration_##name (#group, #name, kettlerunFuzz_##name); \
    static int kettlerunFuzz_##name ([[maybe_unused]] const std::uint8_t* data, [[maybe_unused]] std::size_t size)
