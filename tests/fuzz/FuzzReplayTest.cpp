// Replays each fuzz target's seeds and every input a fuzz run kept (a crash, a
// time-out, an exhausted memory or a slow input): each must now end, soon, and
// without a blow-up of memory. The targets' own tests bound the cases that
// matter more closely; this holds the line on what the fuzzer found.
#include "fuzz/FuzzTarget.h"
#include "support/HostileFiles.h"
#include "support/SanitizerBuild.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace
{
juce::File fuzzInputsFolder() { return juce::File (juce::String::fromUTF8 (KETTLERUN_FUZZ_INPUTS)); }

std::vector<juce::File> fuzzInputsOf (const juce::String& target)
{
    std::vector<juce::File> inputs;

    for (const auto* kind : { "corpus", "findings" })
        for (const auto& file : fuzzInputsFolder().getChildFile (kind).getChildFile (target)
                                    .findChildFiles (juce::File::findFiles, false))
            if (! file.getFileName().startsWithChar ('.'))
                inputs.push_back (file);

    std::sort (inputs.begin(), inputs.end());
    return inputs;
}

// Far beyond what any input should cost: runaway work or a blow-up, not a slow machine.
// Counted in the process's processor time (its threads and the decoder processes that
// ended), which a loaded machine hardly stretches: the costliest input takes under
// 0.2 s of it, idle or with every processor busy, when it may take 2.4 s of wall time.
// A wait, which costs no processor time, is held to the wall bound: far above the
// longest wait an input may cause (the decoder's stall, 5 s), and short of the suite's
// limit for the whole test, so a stuck input is named.
constexpr int fuzzReplayMaxProcessorMs = 10000;
constexpr int fuzzReplayMaxWallMs = 60000;
constexpr juce::int64 fuzzReplayMaxGrowthKb = 1024 * 1024;

// Each target's inputs are replayed in shares, each share in a process of its own: the
// Ogg Vorbis findings (some 500, each decoded by a process of its own) took 37 s on an
// idle machine and 72 s with every processor busy in one. Share k takes every
// replayShares-th input from the k-th on, whatever the inputs are.
constexpr int replayShares = 4;

struct ReplayShare
{
    std::string target;
    int share = 0;
};

void PrintTo (const ReplayShare& share, std::ostream* os)
{
    *os << share.target << ", share " << share.share;
}

std::vector<ReplayShare> fuzzReplayShares()
{
    std::vector<ReplayShare> shares;

    for (const auto& target : fuzz_targets::all())
        for (int share = 0; share < replayShares; ++share)
            shares.push_back ({ target.name, share });

    return shares;
}

class FuzzReplay : public testing::TestWithParam<ReplayShare>
{
};

TEST_P (FuzzReplay, EverySeedAndFindingEndsSoonWithinBoundedMemory)
{
    const auto* target = fuzz_targets::find (GetParam().target);
    ASSERT_NE (target, nullptr);

    const auto inputs = fuzzInputsOf (target->name);
    ASSERT_FALSE (inputs.empty()) << "no seeds for " << target->name;

    for (size_t i = (size_t) GetParam().share; i < inputs.size(); i += replayShares)
    {
        const auto& file = inputs[i];
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        // Named before it runs: an input that never ends is the last one named.
        const auto name = file.getParentDirectory().getParentDirectory().getFileName() + "/" + file.getFileName();
        std::cout << name << ": " << std::flush;

        hostile_files::resetPeakResident();
        const auto residentBefore = hostile_files::statusKb ("VmRSS");
        const auto processorBefore = hostile_files::processCpuMs();
        const auto start = std::chrono::steady_clock::now();

        target->run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());

        const auto wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        const auto processorMs = hostile_files::processCpuMs() - processorBefore;
        const auto growthKb = hostile_files::statusKb ("VmHWM") - residentBefore;

        std::cout << juce::String (processorMs, 1) << " ms of processor time, " << juce::String (wallMs, 1) << " ms, +"
                  << growthKb / 1024 << " MB" << std::endl;
        EXPECT_LT (processorMs, testing_support::sanitizerScaled (fuzzReplayMaxProcessorMs)) << name;
        EXPECT_LT (wallMs, testing_support::sanitizerScaled (fuzzReplayMaxWallMs)) << name;
        EXPECT_LT (growthKb, fuzzReplayMaxGrowthKb) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzReplay, testing::ValuesIn (fuzzReplayShares()),
                          [] (const testing::TestParamInfo<ReplayShare>& info)
                          { return info.param.target + "_" + std::to_string (info.param.share); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (FuzzReplay);
} // namespace
