// The scales a palette's entries lie on: the 6-bit levels of an FLI palette
// as players show them (a level v is v x 4 + v / 16 of 255), or all 8 bits
// of an FLC's. Where a value lies halfway between two levels, which one it
// takes decides whether a flat colour comes out darker or lighter.
#pragma once
#include <array>
#include <cstdint>

#include "colour/rgb.h"

enum class PaletteGrid : uint8_t { six_bit, eight_bit };

// Where a colour's own mean lies against the 8-bit value it was rounded
// to, per component: below (negative), above (positive) or on it (0). A
// value halfway between two 6-bit levels goes the way its mean leans, and
// to the even level when it lies on the half: the upper one as often as
// the lower.
using Lean = std::array<int8_t, 3>;

// The grid value nearest to the mean sum / count of 8-bit values (count
// above 0), decided on the exact mean: a cluster a little above a half
// takes the upper level, though its mean rounded would lie on the half.
// lean: the sum's own lean, where its values were rounded.
uint8_t grid_mean(PaletteGrid grid, uint64_t sum, uint64_t count, int64_t lean = 0);
// An 8-bit colour's nearest grid colour, as 8 bits.
Rgb8 on_grid(PaletteGrid grid, Rgb8 colour, Lean lean = {});
// The 6-bit level (0 to 63) whose shown value is nearest to an 8-bit one, a
// half to the lower level: the cells the frame's colours are counted in,
// each four values wide. Halves to the even level would make cells of five
// and three values, which merge more colours and move a still picture's
// cells from frame to frame.
int grid_level(uint8_t value);
// The mean sum / count of 8-bit values (count above 0) rounded to the
// nearest value, *lean where it lies against it.
uint8_t rounded_mean(uint64_t sum, uint64_t count, int8_t* lean);
// How far an 8-bit value lies from the grid value nearest to it: what no
// entry on the grid can do better than.
int grid_gap(PaletteGrid grid, uint8_t value);
