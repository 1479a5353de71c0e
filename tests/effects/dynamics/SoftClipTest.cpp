#include "effects/dynamics/SoftClip.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
float clipped (float x)
{
    softClip (&x, 1);
    return x;
}

TEST (SoftClip, KnownValues)
{
    const struct
    {
        float in, out;
    } cases[] = {
        { 0.0f, 0.0f },    { 0.5f, 0.6882f }, { 0.666f, 0.8521f }, { 0.7f, 0.8794f }, { 0.9f, 0.9865f },
        { 0.975f, 1.0f },  { 3.0f, 1.0f },    { -0.5f, -0.6882f }, { -3.0f, -1.0f },  { 1.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (clipped (c.in), c.out, 1.0e-4f) << "input " << c.in;

    EXPECT_EQ (clipped (1.0f), 1.0f);
    EXPECT_EQ (clipped (5.0f), 1.0f);
    EXPECT_EQ (clipped (-5.0f), -1.0f);
}

// A soft clipper with a step clicks: from -2 to 2 no step may exceed the
// slope's own and none may go down.
TEST (SoftClip, ContinuousAndNeverFalling)
{
    std::vector<float> x;

    for (int i = -20000; i <= 20000; ++i)
        x.push_back ((float) i * 1.0e-4f);

    softClip (x.data(), (int) x.size());

    for (size_t i = 1; i < x.size(); ++i)
    {
        ASSERT_LE (x[i] - x[i - 1], 2.0e-4f) << "at " << (int) i - 20000;
        ASSERT_GE (x[i] - x[i - 1], 0.0f) << "at " << (int) i - 20000;
    }
}
} // namespace
