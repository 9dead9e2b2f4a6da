// The nearest-entry search over a palette held as planes, in the widest form
// the processor offers, chosen once at run time. Every form returns what the
// plain loop returns: the smallest squared distance, the lowest index among
// equals.
//
// The vector forms work in 16-bit lanes: a component difference is at most
// 63, its square 3,969, the sum 11,907, all exact in a signed 16-bit lane.
// Each lane keeps its own best distance and index and replaces them only on
// a strictly smaller distance; as lanes see their entries in increasing
// order, each keeps the lowest index of its minimum, and the final pass over
// the lanes picks the smallest distance and, among equals, the lowest index.
#include <cstring>

#include "colour/colour_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORVEX_X86 1
#endif

namespace {

constexpr int16_t NO_DISTANCE = 0x7FFF;   // above every real one (11,907)

uint8_t closest_portable(const PalettePlanes* p, const Rgb& c, int n) {
  int best = 1 << 30, index = 0;
  for (int i = 0; i < n; ++i) {
    int dr = p->red[i] - c.red, dg = p->green[i] - c.green, db = p->blue[i] - c.blue;
    int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return uint8_t(index);
}

uint8_t pick_lane(const int16_t* distance, const int16_t* index, int lanes) {
  int best = distance[0], at = index[0];
  for (int l = 1; l < lanes; ++l)
    if (distance[l] < best || (distance[l] == best && index[l] < at)) {
      best = distance[l];
      at = index[l];
    }
  return uint8_t(at);
}

#ifdef ZORVEX_X86
__attribute__((target("avx2"))) uint8_t closest_avx2(const PalettePlanes* p, const Rgb& c, int n) {
  const __m256i cr = _mm256_set1_epi16(c.red), cg = _mm256_set1_epi16(c.green),
                cb = _mm256_set1_epi16(c.blue);
  const __m256i limit = _mm256_set1_epi16(int16_t(n)), step = _mm256_set1_epi16(16),
                none = _mm256_set1_epi16(NO_DISTANCE);
  __m256i idx = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i best = none, best_idx = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 16) {
    __m256i dr = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(p->red + i)), cr);
    __m256i dg = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(p->green + i)), cg);
    __m256i db = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(p->blue + i)), cb);
    __m256i d = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dr, dr), _mm256_mullo_epi16(dg, dg)),
                                 _mm256_mullo_epi16(db, db));
    d = _mm256_blendv_epi8(none, d, _mm256_cmpgt_epi16(limit, idx));   // lanes past n never win
    __m256i smaller = _mm256_cmpgt_epi16(best, d);
    best = _mm256_min_epi16(best, d);
    best_idx = _mm256_blendv_epi8(best_idx, idx, smaller);
    idx = _mm256_add_epi16(idx, step);
  }
  alignas(32) int16_t distance[16], index[16];
  _mm256_store_si256(reinterpret_cast<__m256i*>(distance), best);
  _mm256_store_si256(reinterpret_cast<__m256i*>(index), best_idx);
  return pick_lane(distance, index, 16);
}

__attribute__((target("sse2"))) uint8_t closest_sse2(const PalettePlanes* p, const Rgb& c, int n) {
  const __m128i cr = _mm_set1_epi16(c.red), cg = _mm_set1_epi16(c.green), cb = _mm_set1_epi16(c.blue);
  const __m128i limit = _mm_set1_epi16(int16_t(n)), step = _mm_set1_epi16(8),
                none = _mm_set1_epi16(NO_DISTANCE);
  __m128i idx = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  __m128i best = none, best_idx = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    __m128i dr = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p->red + i)), cr);
    __m128i dg = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p->green + i)), cg);
    __m128i db = _mm_sub_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p->blue + i)), cb);
    __m128i d = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(dr, dr), _mm_mullo_epi16(dg, dg)),
                              _mm_mullo_epi16(db, db));
    __m128i live = _mm_cmpgt_epi16(limit, idx);
    d = _mm_or_si128(_mm_and_si128(live, d), _mm_andnot_si128(live, none));
    __m128i smaller = _mm_cmpgt_epi16(best, d);
    best = _mm_min_epi16(best, d);
    best_idx = _mm_or_si128(_mm_and_si128(smaller, idx), _mm_andnot_si128(smaller, best_idx));
    idx = _mm_add_epi16(idx, step);
  }
  alignas(16) int16_t distance[8], index[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(distance), best);
  _mm_store_si128(reinterpret_cast<__m128i*>(index), best_idx);
  return pick_lane(distance, index, 8);
}
#endif

using ClosestForm = uint8_t (*)(const PalettePlanes*, const Rgb&, int);
struct Form {
  ClosestForm search;
  const char* name;
};

Form choose_form() {
#ifdef ZORVEX_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return {closest_avx2, "avx2"};
  if (__builtin_cpu_supports("sse2")) return {closest_sse2, "sse2"};
#endif
  return {closest_portable, "portable"};
}

const Form& form() {
  static const Form chosen = choose_form();
  return chosen;
}

}  // namespace

void planes_from_palette(PalettePlanes* planes, const Rgb* palette, int n) {
  if (n > PALETTE_ENTRIES) n = PALETTE_ENTRIES;
  if (n < 0) n = 0;
  unsigned all = 0;
  for (int i = 0; i < n; ++i) {
    planes->red[i] = palette[i].red;
    planes->green[i] = palette[i].green;
    planes->blue[i] = palette[i].blue;
    all |= unsigned(palette[i].red) | palette[i].green | palette[i].blue;
  }
  // The vector loads run up to the next multiple of 16; keep those lanes defined.
  int padded = (n + 15) & ~15;
  for (int i = n; i < padded; ++i) planes->red[i] = planes->green[i] = planes->blue[i] = 0;
  planes->n = n;
  planes->in_range = all <= 63;
}

uint8_t closest_in_planes(const PalettePlanes* planes, const Rgb& colour, int n) {
  if (n > planes->n) n = planes->n;
  if (n <= 1) return 0;
  if (!planes->in_range || (colour.red | colour.green | colour.blue) > 63)
    return closest_portable(planes, colour, n);
  return form().search(planes, colour, n);
}

const char* closest_colour_form() { return form().name; }
