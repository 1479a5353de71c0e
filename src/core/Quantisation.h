// Musical snapping of plain parameter values: tempo divisions (in measures)
// and scale degrees (in semitones).  Pure functions: any thread, no allocation.
#pragma once

// 2 raised to the whole number nearest (halves away from zero) to log2 |x|; 0 for 0.
double nearestPowerOfTwo (double x) noexcept;

// Snaps v to a tempo division of the given type (2 to 11, see the table in the
// source). The sign of v is kept; any other type returns |v| unchanged.
double snapToDivision (double v, int type) noexcept;

// Moves v down to its whole semitone and then up to the next degree of the
// 12-bit pitch-class mask (bit k = k semitones above baseKey). Masks of 1 or
// below leave v alone.
double snapToScale (int baseKey, int mask, double v) noexcept;
