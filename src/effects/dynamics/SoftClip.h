// The soft clipper shared by the compressor and the character effects.
#pragma once

// A sample x becomes (x - x^3 / 3) / 0.666, limited to +-1, and +-1 for
// |x| >= 1. The cubic runs on until it reaches the ceiling (at |x| = 0.97407),
// so the curve is continuous and never falls: no click where it meets 1.
// In place; any thread, no allocation.
void softClip (float* samples, int n) noexcept;
