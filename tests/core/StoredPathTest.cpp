#include "core/StoredPath.h"

#include <gtest/gtest.h>

namespace
{
TEST (StoredPath, ReadsEitherSeparatorAndKeepsAbsolutePaths)
{
    const struct
    {
        const char* stored;
        const char* expected;
    } cases[] = {
        { "C:\\\\Users\\\\me\\\\kick.wav", "C:/Users/me/kick.wav" }, // doubled, as escaped in old states
        { "media\\clips\\Kick.wav", "media/clips/Kick.wav" },
        { "/home/me/kick.wav", "/home/me/kick.wav" },                 // never turned into a drive
        { "\\home\\me\\kick.wav", "/home/me/kick.wav" },
        { "a\\\\\\\\b", "a//b" },                                     // one pass: four become two
        { "a\\\\\\b", "a//b" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (fixStoredPath (c.stored), juce::String (c.expected)) << c.stored;

    EXPECT_TRUE (juce::File::isAbsolutePath (fixStoredPath ("/home/me/kick.wav")));
}
} // namespace
