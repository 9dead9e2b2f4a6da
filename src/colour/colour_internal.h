// The colour steps' own routines and records, shared between their files and
// with the tests; nothing outside the colour steps needs them.
#pragma once
#include <cstdint>
#include "colour/colour_forms.h"
#include "colour/colour_settings.h"
#include "colour/palette_rules.h"
#include "colour/palette_select.h"
#include "colour/rgb.h"
#include "picture/frame_observer.h"

// ---- the colour cube: presence of each of the 2^18 colours -------------
//   bit k = red << 12 | green << 6 | blue, in byte k >> 3 under 0x80 >> (k & 7)
constexpr uint32_t COLOUR_CUBE_BYTES = 32768;
constexpr int32_t COLOUR_CUBE_BITS = 262144;

inline uint32_t cube_bit(const Rgb& c) {
  // Components are 6-bit everywhere; the mask keeps a stray byte from ever
  // addressing outside the cube.
  return (uint32_t(c.red & 63) << 12) | (uint32_t(c.green & 63) << 6) | uint32_t(c.blue & 63);
}
inline void cube_set(uint8_t* cube, const Rgb& c) {
  uint32_t k = cube_bit(c);
  cube[k >> 3] |= uint8_t(0x80u >> (k & 7));
}

int32_t count_colours(const uint8_t* cube);
void list_colours(const uint8_t* cube, Rgb* list);
int choose_palette(PaletteChoice* choice, const uint8_t* cube, const ColourSettings& settings, const StageHooks& hooks);

// ---- palette selection ----------------------------------------------------
// The state one selection shares with its passes; `filled` carries over from
// the final pass into the fill-up passes.
struct ListBits;
struct SelectionState {
  const Rgb* scan_pos;   // next colour of the list to visit
  int32_t remaining;     // colours not yet visited in this pass
  int16_t filled;        // palette entries 0 .. filled - 1 are valid
  uint64_t* coverage;    // scratch of the fast pass (COVERAGE_BYTES), or null
  const ListBits* bits;  // the list as a bit set for the fast pass, or null
};

// Scratch of the fast pass: a bit for every colour of the cube that lies
// within the threshold of a filled entry (one 64-bit word per red and green,
// a bit per blue), and the rows of the threshold's ball.
constexpr uint32_t COVERAGE_WORDS = 64 * 64;
constexpr uint32_t BALL_ROWS_MAX = 127 * 127;
constexpr uint32_t COVERAGE_BYTES = COVERAGE_WORDS * 8 + BALL_ROWS_MAX * 4;
constexpr int LARGEST_DISTANCE = 3 * 63 * 63;   // 11,907

// The colours of a list in the layout of the coverage bits, so that the fast
// pass finds the next colour not yet covered a word (64 colours) at a time;
// and how many colours of the list lie in the words before each word, to
// tell where in the list a pass stopped.
struct ListBits {
  const Rgb* list;
  int32_t count;
  uint64_t present[COVERAGE_WORDS];
  int32_t before[COVERAGE_WORDS];
};
// False (bits unusable) unless the list is 6-bit and strictly ascending in
// cube order, as list_colours makes it.
bool list_bits_from(ListBits* bits, const Rgb* list, int32_t count);

// Writes the choice into palette; *entries: how many entries from 0 on it
// wrote (a few colours are copied, a search writes all 256).
int select_palette(const Rgb* list, int32_t count, Rgb* palette, int16_t slots, const ColourForms& forms,
                   int16_t* entries, const StageHooks& hooks);
int32_t threshold_pass_plain(SelectionState* state, int32_t slots_left, Rgb* palette, int threshold);
// Without the coverage scratch, or beyond the thresholds its ball covers
// exactly, the plain pass decides.
int32_t threshold_pass_fast(SelectionState* state, int32_t slots_left, Rgb* palette, int threshold);

// ---- colour matching ------------------------------------------------------
// The straightforward loop: the reference the fast forms must equal.
uint8_t closest_colour_plain(const Rgb& colour, const Rgb* palette, int n);

// A palette held as three separate component arrays, 16-bit, padded so that
// vector loads of 16 entries never leave them. `in_range` is false when an
// entry has a component above 63 (only an unchecked palette file can do that),
// where 16-bit distances would overflow and only the plain form is exact.
constexpr int PLANE_ENTRIES = PALETTE_ENTRIES + 16;
struct PalettePlanes {
  alignas(32) int16_t red[PLANE_ENTRIES];
  alignas(32) int16_t green[PLANE_ENTRIES];
  alignas(32) int16_t blue[PLANE_ENTRIES];
  int n;
  bool in_range;
};
void planes_from_palette(PalettePlanes* planes, const Rgb* palette, int n);
// Nearest of the first n (1 .. planes->n) entries; exact like the plain form.
uint8_t closest_in_planes(const PalettePlanes* planes, const Rgb& colour, int n);
// The same search over any three component arrays of n 6-bit entries, each
// readable up to the next multiple of 16; the position of the nearest.
uint8_t closest_in_lanes(const int16_t* red, const int16_t* green, const int16_t* blue, const Rgb& colour, int n);
// Which processor form closest_in_planes uses: "avx2", "sse2" or "portable".
const char* closest_colour_form();
// For the tests: use that form ("avx2", "sse2", "portable"; null: the best
// one); 0 when the processor lacks it.
int closest_colour_use_form(const char* name);

// The candidates of each coarse cell of the cube for a fixed palette in
// planes: a search over a cell's few candidates equals one over the whole
// palette; a cell asked often gets a table of the answer for each of its
// colours (see nearest_grid.cpp). Colours must be 6-bit.
//   cells whose candidates no longer fit into the pool search the whole palette
constexpr uint32_t NEAR_GRID_CANDIDATE_BYTES = 256 * 1024;
constexpr uint32_t NEAR_GRID_TABLE_BYTES = 512 * 512;
constexpr uint32_t NEAR_GRID_SCRATCH_BYTES = 256 * 96 * 2;
constexpr uint32_t NEAR_GRID_POOL = NEAR_GRID_CANDIDATE_BYTES + NEAR_GRID_TABLE_BYTES + NEAR_GRID_SCRATCH_BYTES;
struct NearGrid {
  const PalettePlanes* planes;
  uint8_t* pool;             // NEAR_GRID_POOL bytes
  uint8_t* answers;          // in the pool: for a cell with its table, the nearest position of each colour
  uint32_t used;             // bytes of candidates
  bool wide;                 // the processor's vector form is used
  uint32_t start[512];
  uint16_t count[512];
  uint16_t searched[512];    // misses of the cell searched one by one; at the limit its table is made
  uint8_t built[512];
  uint8_t tabled[512];
  int16_t first[PLANE_ENTRIES];   // all ones: the first entry of its colour; 0: a repeat (or past n)
};
void near_grid_reset(NearGrid* grid, const PalettePlanes* planes);
uint8_t near_grid_search(NearGrid* grid, const Rgb& colour);
// The position in the planes of the nearest entry (as closest_in_planes).
inline uint8_t near_grid_closest(NearGrid* grid, const Rgb& c) {
  const uint32_t cell = uint32_t(c.red >> 3) << 6 | uint32_t(c.green >> 3) << 3 | uint32_t(c.blue >> 3);
  if (grid->tabled[cell])
    return grid->answers[cell << 9 | uint32_t(c.red & 7) << 6 | uint32_t(c.green & 7) << 3 | uint32_t(c.blue & 7)];
  return near_grid_search(grid, c);
}

// ---- progress lines on the graphics display --------------------------------
void show_histogram_start(const StageHooks& hooks);
void show_histogram_line(const StageHooks& hooks, int y, int height);
void show_colour_count(const StageHooks& hooks, int32_t count);
void show_search_pass(const StageHooks& hooks, int pass, int threshold);
void show_final_pass(const StageHooks& hooks, int threshold);
void show_fitting_start(const StageHooks& hooks);
void show_fitting_line(const StageHooks& hooks, int line, int height);

// ---- the forms of fitting (fitting.cpp) -------------------------------------
uint16_t fit_pixel_plain(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error);
uint16_t fit_pixel_fast(FitCache* cache, Rgb colour, int n, bool dither, int16_t* error);
void fit_pixels_plain(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                      const uint8_t* blue, bool dither, int16_t* error);
void fit_pixels_fast(FitCache* cache, uint8_t* destination, int16_t width, const uint8_t* red, const uint8_t* green,
                     const uint8_t* blue, bool dither, int16_t* error);
