// Whether these tests run in a sanitizer build, which runs code several times
// slower (5 to 15 times under ThreadSanitizer, 2 to 5 under unoptimised
// AddressSanitizer). Bounds on processor time or on how long a wait may take
// are widened by the factor below there; what a test checks stays the same.
#pragma once

namespace testing_support
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizedBuild = true;
constexpr int sanitizerSlowdown = 10;
#else
constexpr bool sanitizedBuild = false;
constexpr int sanitizerSlowdown = 1;
#endif

// A bound in milliseconds, widened in a sanitizer build.
constexpr int sanitizerScaled (int ms) noexcept
{
    return ms * sanitizerSlowdown;
}
} // namespace testing_support
