// The uploads of one save told together: the pop-up once the save has ended and
// every upload has been answered, naming the files that failed and were not told
// of before, in one short line.
#include "sampler/SampleUploadRound.h"

#include "support/TestHelpers.h"
#include "web/support/PopUps.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace
{
const juce::String roundFolder = "/nowhere/round/";

TEST (SampleUploadRound, OneSavesFailuresAreToldOnceAllAreAnsweredAndTheScopeHasEnded)
{
    PopUpWatch popUps;
    std::shared_ptr<SampleUploadRound> first, second, third;

    {
        const SampleUploadRound::Scope save;

        {
            const SampleUploadRound::Scope nested; // a pad's own save inside the project's
            first = SampleUploadRound::join();
            first->expect();
        }

        second = SampleUploadRound::join();
        second->expect();
        third = SampleUploadRound::join();
        third->expect();
        EXPECT_EQ (first, second);
        EXPECT_EQ (second, third);

        // Answers before the save ends wait for it.
        first->answered (roundFolder + "b 10.wav", false);
        second->answered (roundFolder + "ok.wav", true);
        EXPECT_TRUE (popUps.takeNew().isEmpty());
    }

    // The last answer tells; a pad that went without its answer holds nothing back.
    third->abandoned();
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("Sample upload failed, kept on this computer only: b 10.wav"));

    // Another save: the same file is not told again; a new one is, in a list's order.
    {
        const SampleUploadRound::Scope save;

        for (const auto* name : { "b 10.wav", "b 9.wav", "a.wav" })
        {
            auto round = SampleUploadRound::join();
            round->expect();
            round->answered (roundFolder + name, false);
        }
    }

    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("2 sample uploads failed: a.wav, b 9.wav"));

    // Without a save around it, an upload is a round of its own.
    auto alone = SampleUploadRound::join();
    EXPECT_NE (alone, first);
    alone->expect();
    alone->answered (roundFolder + "alone.wav", false);
    EXPECT_EQ (popUps.takeNew(), juce::StringArray ("Sample upload failed, kept on this computer only: alone.wav"));
}

TEST (SampleUploadRound, ThePopUpNamesTheFilesThatFitOnOneShortLineAndCountsTheRest)
{
    juce::StringArray shortNames, longNames;

    for (int i = 1; i <= 6; ++i)
    {
        shortNames.add ("u" + juce::String (i) + ".wav");
        longNames.add ("Long Sample Name 0" + juce::String (i) + ".wav");
    }

    EXPECT_EQ (SampleUploadRound::failureText (shortNames), "6 sample uploads failed: u1.wav, u2.wav, u3.wav, u4.wav, u5.wav, u6.wav");
    EXPECT_EQ (SampleUploadRound::failureText (longNames), "6 sample uploads failed: Long Sample Name 01.wav and 5 more");

    longNames.removeRange (2, 4);
    EXPECT_EQ (SampleUploadRound::failureText (longNames), "2 sample uploads failed: Long Sample Name 01.wav, Long Sample Name 02.wav");

    for (const auto& names : { shortNames, longNames })
        EXPECT_LE (SampleUploadRound::failureText (names).length(), SampleUploadRound::maxTextLength);
}
} // namespace
