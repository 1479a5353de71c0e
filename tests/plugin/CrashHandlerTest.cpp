/*
 * Crashes child processes on purpose while shared data is held, then has the surviving parent read
 * the log left under userRoot. Only the file and the exit status cross from child to parent, so
 * those are what the crash tests judge. checkedLines verifies the log's form and passes its lines
 * to lineNaming, which looks for the crashing function. The last test crashes nothing: it watches
 * which SIGSEGV handler is installed in this process as holders come and go.
 */
#include "plugin/SharedDataFixture.h"

#include <csignal>
#include <regex>

// Crashing functions exported from the test binary, so the symbol table names
// them in the crash log. The statement after raise keeps each one on the stack.
[[gnu::noinline, gnu::visibility ("default")]] void crashLogFirstCrashingFunction()
{
    std::raise (SIGSEGV);
    // The volatile store can't be dropped, so the call to raise can't become a tail jump that
    // discards this frame.
    static volatile int afterwards = 0;
    afterwards = afterwards + 1;
}

[[gnu::noinline, gnu::visibility ("default")]] void crashLogSecondCrashingFunction()
{
    std::raise (SIGSEGV);
    static volatile int afterwards = 0;
    afterwards = afterwards + 1;
}

namespace
{
void earlierHandler (int) {}
void laterHandler (int) {}

juce::File crashLog()
{
    return userRoot.getChildFile ("crashLog");
}

// Checks the log's form; returns its lines.
juce::StringArray checkedLines (const juce::String& text)
{
    // A missing file loads as an empty string, so this also catches a log that was never written.
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_EQ (text, text.trim()) << "no blanks around the text";
    EXPECT_FALSE (text.endsWith ("\r\n"));
    // containsAnyOf looks for either character, so a lone CR or LF fails once the pairs are gone:
    // "a\r\nb\n" leaves "ab\n".
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "only CR LF between lines";

    juce::StringArray lines;
    // Tokens split at single characters, so the pairs become one "\n" first.
    lines.addTokens (text.replace ("\r\n", "\n"), "\n", "");

    // Frame number, optional module, symbol without blanks, then a lowercase hex offset, as in "3:
    // Module: name + 0x1f".
    const std::regex frameLine (R"(^(\d+): (?:[^:\s]+: )?\S+ \+ 0x[0-9a-f]+$)");
    int lastNumber = -1;

    for (const auto& line : lines)
    {
        std::smatch match;
        const auto s = line.toStdString();
        EXPECT_TRUE (std::regex_match (s, match, frameLine)) << s;

        // EXPECT_TRUE carries on after a mismatch, so the number is read only when there are
        // groups.
        if (! match.empty())
        {
            const int number = std::stoi (match[1]);
            // Gaps are allowed, repeats are not: 2, 3, 7 passes and 3, 3 fails. Starting from -1
            // lets frame 0 through.
            EXPECT_GT (number, lastNumber) << "numbered among captured frames, innermost first";
            EXPECT_LT (number, 128);
            lastNumber = number;
        }
    }

    return lines;
}

// The result points into the caller's array and is valid only as long as that array; null means no
// line matched.
const juce::String* lineNaming (const juce::StringArray& lines, const char* function)
{
    for (const auto& line : lines)
        if (line.contains (function))
            return &line;

    return nullptr;
}
} // namespace

TEST_F (SharedDataTest, CrashLeavesTheCrashingStackAndEndsByTheSignal)
{
    // This style starts each child by running the test binary afresh rather than continuing from a
    // bare fork.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT ({
                     auto shared = MySharedData::getInstance();
                     crashLogFirstCrashingFunction();
                 },
                 ::testing::KilledBySignal (SIGSEGV), "");

    const auto first = checkedLines (crashLog().loadFileAsString());
    const auto* crashing = lineNaming (first, "crashLogFirstCrashingFunction");
    // Fatal, because the next check dereferences the pointer.
    ASSERT_NE (crashing, nullptr) << first.joinIntoString ("\n");
    EXPECT_TRUE (crashing->contains (": KettlerunTests: ")) << *crashing;

    EXPECT_EXIT ({
                     auto shared = MySharedData::getInstance();
                     crashLogSecondCrashingFunction();
                 },
                 ::testing::KilledBySignal (SIGSEGV), "");

    const auto second = checkedLines (crashLog().loadFileAsString());
    EXPECT_NE (lineNaming (second, "crashLogSecondCrashingFunction"), nullptr);
    EXPECT_EQ (lineNaming (second, "crashLogFirstCrashingFunction"), nullptr) << "only the latest stack";
}

TEST_F (SharedDataTest, CrashRecreatesARemovedDataFolder)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The folder goes after getInstance, so whatever that call created is gone when the signal
    // arrives.
    EXPECT_EXIT ({
                     auto shared = MySharedData::getInstance();
                     userRoot.deleteRecursively();
                     crashLogFirstCrashingFunction();
                 },
                 ::testing::KilledBySignal (SIGSEGV), "");

    EXPECT_NE (lineNaming (checkedLines (crashLog().loadFileAsString()), "crashLogFirstCrashingFunction"), nullptr);
}

// The host handler must be installed before getInstance to count as the earlier one. Exit code 7
// shows it ran, and the log shows the stack was written as well.
TEST_F (SharedDataTest, CrashHandsTheSignalOnToTheEarlierHandler)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The host's own handler still runs: here it ends the process its own way.
    EXPECT_EXIT ({
                     struct sigaction host {};
                     host.sa_handler = [] (int) { std::_Exit (7); };
                     sigemptyset (&host.sa_mask);
                     sigaction (SIGSEGV, &host, nullptr);

                     auto shared = MySharedData::getInstance();
                     crashLogFirstCrashingFunction();
                 },
                 ::testing::ExitedWithCode (7), "");

    EXPECT_NE (lineNaming (checkedLines (crashLog().loadFileAsString()), "crashLogFirstCrashingFunction"), nullptr);
}

TEST_F (SharedDataTest, EarlierSignalHandlersComeBackWithTheLastHolder)
{
    struct sigaction original {}, earlier {}, later {}, current {};
    earlier.sa_handler = earlierHandler;
    later.sa_handler = laterHandler;
    sigemptyset (&earlier.sa_mask);
    sigemptyset (&later.sa_mask);
    ASSERT_EQ (sigaction (SIGSEGV, &earlier, &original), 0);

    {
        auto shared = makeShared();
        // A null new action only queries the current handler.
        sigaction (SIGSEGV, nullptr, &current);
        EXPECT_NE (current.sa_handler, earlierHandler);
    }

    sigaction (SIGSEGV, nullptr, &current);
    EXPECT_EQ (current.sa_handler, earlierHandler);

    {
        auto shared = makeShared();
        sigaction (SIGSEGV, &later, nullptr); // someone else takes over meanwhile
    }

    sigaction (SIGSEGV, nullptr, &current);
    EXPECT_EQ (current.sa_handler, laterHandler) << "a handler set since is left alone";

    // Handlers belong to the whole process and would outlast this test.
    sigaction (SIGSEGV, &original, nullptr);
}
