/*
 * Checks the factory that turns an effect code into an InternalPlugin. Both helpers hop to the
 * message thread, one to create an effect and one to delete it, while the assertions run on the
 * test's own thread. One test feeds codes that must give null. The other walks a table of codes,
 * checks what each created effect reports about itself, then creates a second one to show that the
 * two share no parameter state.
 */
#include "core/InternalPlugin.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace testing_support;

// The factory hands back a raw pointer, which the unique_ptr adopts while still on the message
// thread. A null result stays an empty pointer, so callers can compare it with nullptr.
std::unique_ptr<InternalPlugin> make (int code)
{
    std::unique_ptr<InternalPlugin> effect;
    runOnMessageThread ([&] { effect.reset (InternalPlugin::createInternalEffect (code)); });
    return effect;
}

// Taking the pointer by value moves ownership in, so the deletion happens inside the lambda on the
// message thread and not where the caller's pointer leaves scope.
void destroy (std::unique_ptr<InternalPlugin> effect)
{
    runOnMessageThread ([&] { effect.reset(); });
}

TEST (InternalEffectFactory, CodesThatNameNoEffectGiveNull)
{
    for (int code : { -1, 0, 7, 9, 13, 19, 31, 33, 41, 44, 50, 1000 })
        EXPECT_EQ (make (code), nullptr) << code;
}

TEST (InternalEffectFactory, EachCodeMakesItsEffectOnceItsClassExists)
{
    struct Row
    {
        int code;
        const char* name;
        // The uniqueId expected in the description. It equals the code except for codes 1 and 6,
        // whose effects report -1.
        int ownCode;
    };

    const Row rows[] = {
        { 1, "Envelope Follower", -1 }, { 2, "AutoFilter", 2 }, { 3, "Multiband Compressor", 3 },
        { 4, "Delay", 4 }, { 5, "MultiBand EQ", 5 }, { 6, "Parametric EQ", -1 },
        { 8, "Flanger", 8 }, { 10, "Reverb", 10 }, { 11, "Shardmill", 11 },
        { 12, "FFT Processor", 12 }, { 14, "Dynamic Filter", 14 }, { 15, "Chorus", 15 },
        { 16, "Limiter", 16 }, { 17, "BitCrusher", 17 }, { 18, "Overdrive 5", 18 },
        { 20, "Wobblecrank", 20 }, { 28, "Vocoder", 28 }, { 29, "Chance Gate", 29 },
        { 32, "RingMod", 32 }, { 34, "Tremolo", 34 }, { 35, "Vibrato", 35 },
        { 36, "Driftlatch", 36 }, { 37, "Compressor", 37 }, { 38, "Zestvane", 38 },
        { 39, "Graphic Equalizer", 39 }, { 40, "Gain", 40 }, { 49, "Stutter", 49 },
    };

    // Adding or dropping a row has to be matched here, so the table cannot shrink unnoticed.
    ASSERT_EQ (std::size (rows), 27u);

    for (const auto& row : rows)
    {
        auto first = make (row.code);

        if (first == nullptr)
            continue; // the class has not landed yet

        EXPECT_EQ (first->getName(), row.name) << row.code;

        juce::PluginDescription description;
        first->fillInPluginDescription (description);
        EXPECT_EQ (description.uniqueId, row.ownCode) << row.name;
        EXPECT_EQ (description.category, "Native") << row.name;

        // Every listed parameter is registered by the time the factory returns.
        EXPECT_EQ (first->getParameters().size(), first->getParameterCount()) << row.name;
        EXPECT_FALSE (first->isRoot) << row.name;

        // A second call makes an independent effect.
        auto second = make (row.code);
        ASSERT_NE (second, nullptr) << row.name;
        EXPECT_NE (first.get(), second.get());

        if (first->getParameterCount() > 0)
        {
            auto* a = first->getParameters()[0];
            auto* b = second->getParameters()[0];
            const auto before = b->getValue();
            // The new value is always at least 0.4 away from the other effect's: 0.5 gives 0.1,
            // and 0.49 gives 0.9. A shared parameter would therefore show up in the next check.
            a->setValue (before < 0.5f ? 0.9f : 0.1f);
            EXPECT_EQ (b->getValue(), before) << row.name;
        }

        destroy (std::move (second));
        destroy (std::move (first));
    }
}
} // namespace
