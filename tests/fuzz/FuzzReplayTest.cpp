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

// Far beyond what any input should take: a hang or a blow-up, not a slow machine.
constexpr int fuzzReplayMaxMs = 10000;
constexpr juce::int64 fuzzReplayMaxGrowthKb = 1024 * 1024;

std::vector<std::string> fuzzTargetNames()
{
    std::vector<std::string> names;

    for (const auto& target : fuzz_targets::all())
        names.emplace_back (target.name);

    return names;
}

class FuzzReplay : public testing::TestWithParam<std::string>
{
};

TEST_P (FuzzReplay, EverySeedAndFindingEndsSoonWithinBoundedMemory)
{
    const auto* target = fuzz_targets::find (GetParam());
    ASSERT_NE (target, nullptr);

    const auto inputs = fuzzInputsOf (target->name);
    ASSERT_FALSE (inputs.empty()) << "no seeds for " << target->name;

    for (const auto& file : inputs)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();

        hostile_files::resetPeakResident();
        const auto residentBefore = hostile_files::statusKb ("VmRSS");
        const auto start = std::chrono::steady_clock::now();

        target->run (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());

        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        const auto growthKb = hostile_files::statusKb ("VmHWM") - residentBefore;
        const auto name = file.getParentDirectory().getParentDirectory().getFileName() + "/" + file.getFileName();

        std::cout << name << ": " << juce::String (ms, 1) << " ms, +" << growthKb / 1024 << " MB\n";
        EXPECT_LT (ms, testing_support::sanitizerScaled (fuzzReplayMaxMs)) << name;
        EXPECT_LT (growthKb, fuzzReplayMaxGrowthKb) << name;
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzReplay, testing::ValuesIn (fuzzTargetNames()),
                          [] (const testing::TestParamInfo<std::string>& info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST (FuzzReplay);
} // namespace
