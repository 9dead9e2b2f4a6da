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
#include <initializer_list>

#include "colour/colour_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZORVEX_X86 1
#endif

namespace {

constexpr int16_t NO_DISTANCE = 0x7FFF;   // above every real one (11,907)

uint8_t closest_portable(const int16_t* red, const int16_t* green, const int16_t* blue, const Rgb& c, int n) {
  int best = 1 << 30, index = 0;
  for (int i = 0; i < n; ++i) {
    int dr = red[i] - c.red, dg = green[i] - c.green, db = blue[i] - c.blue;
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
__attribute__((target("avx2"))) uint8_t closest_avx2(const int16_t* red, const int16_t* green, const int16_t* blue, const Rgb& c, int n) {
  const __m256i cr = _mm256_set1_epi16(c.red), cg = _mm256_set1_epi16(c.green),
                cb = _mm256_set1_epi16(c.blue);
  const __m256i limit = _mm256_set1_epi16(int16_t(n)), step = _mm256_set1_epi16(16),
                none = _mm256_set1_epi16(NO_DISTANCE);
  __m256i idx = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i best = none, best_idx = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 16) {
    __m256i dr = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(red + i)), cr);
    __m256i dg = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(green + i)), cg);
    __m256i db = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blue + i)), cb);
    __m256i d = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(dr, dr), _mm256_mullo_epi16(dg, dg)),
                                 _mm256_mullo_epi16(db, db));
    d = _mm256_blendv_epi8(none, d, _mm256_cmpgt_epi16(limit, idx));   // lanes past n never win
    __m256i smaller = _mm256_cmpgt_epi16(best, d);
    best = _mm256_min_epi16(best, d);
    best_idx = _mm256_blendv_epi8(best_idx, idx, smaller);
    idx = _mm256_add_epi16(idx, step);
  }
  // Smallest distance over the lanes, then the lowest index among the lanes
  // holding it; minpos answers both for eight unsigned lanes at once.
  __m128i d8 = _mm_min_epu16(_mm256_castsi256_si128(best), _mm256_extracti128_si256(best, 1));
  __m256i least = _mm256_broadcastw_epi16(_mm_minpos_epu16(d8));
  __m256i at = _mm256_blendv_epi8(none, best_idx, _mm256_cmpeq_epi16(best, least));
  __m128i i8 = _mm_min_epu16(_mm256_castsi256_si128(at), _mm256_extracti128_si256(at, 1));
  return uint8_t(_mm_cvtsi128_si32(_mm_minpos_epu16(i8)));
}

// Shuffle masks that pick channel ch (0 red, 1 green, 2 blue) of 16
// consecutive entries out of the s-th 16 bytes of their 48.
struct Deinterleave {
  alignas(16) uint8_t mask[3][3][16];
  constexpr Deinterleave() : mask{} {
    for (int ch = 0; ch < 3; ++ch)
      for (int src = 0; src < 3; ++src)
        for (int pos = 0; pos < 16; ++pos) {
          int at = 3 * pos + ch - 16 * src;
          mask[ch][src][pos] = at >= 0 && at < 16 ? uint8_t(at) : 0x80;
        }
  }
};
constexpr Deinterleave deinterleave;

// Lays out 16 entries at a time with byte shuffles; returns the OR of all
// components so the caller can tell whether they are all 6-bit.
__attribute__((target("avx2"))) unsigned planes_avx2(PalettePlanes* planes, const Rgb* palette, int n) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(palette);
  __m128i all = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i part[3];
    for (int s = 0; s < 3; ++s) part[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * i + 16 * s));
    int16_t* out[3] = {planes->red + i, planes->green + i, planes->blue + i};
    for (int ch = 0; ch < 3; ++ch) {
      __m128i v = _mm_setzero_si128();
      for (int s = 0; s < 3; ++s)
        v = _mm_or_si128(v, _mm_shuffle_epi8(part[s], _mm_load_si128(reinterpret_cast<const __m128i*>(deinterleave.mask[ch][s]))));
      all = _mm_or_si128(all, v);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[ch]), _mm256_cvtepu8_epi16(v));
    }
  }
  alignas(16) uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), all);
  unsigned any = 0;
  for (uint8_t b : lanes) any |= b;
  for (; i < n; ++i) {
    planes->red[i] = palette[i].red;
    planes->green[i] = palette[i].green;
    planes->blue[i] = palette[i].blue;
    any |= unsigned(palette[i].red) | palette[i].green | palette[i].blue;
  }
  return any;
}

__attribute__((target("sse2"))) uint8_t closest_sse2(const int16_t* red, const int16_t* green, const int16_t* blue, const Rgb& c, int n) {
  const __m128i cr = _mm_set1_epi16(c.red), cg = _mm_set1_epi16(c.green), cb = _mm_set1_epi16(c.blue);
  const __m128i limit = _mm_set1_epi16(int16_t(n)), step = _mm_set1_epi16(8),
                none = _mm_set1_epi16(NO_DISTANCE);
  __m128i idx = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  __m128i best = none, best_idx = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    __m128i dr = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(red + i)), cr);
    __m128i dg = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(green + i)), cg);
    __m128i db = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + i)), cb);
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

using ClosestForm = uint8_t (*)(const int16_t*, const int16_t*, const int16_t*, const Rgb&, int);
struct Form {
  ClosestForm search;
  const char* name;
};

bool supported(const char* name) {
#ifdef ZORVEX_X86
  __builtin_cpu_init();
  if (std::strcmp(name, "avx2") == 0) return __builtin_cpu_supports("avx2");
  if (std::strcmp(name, "sse2") == 0) return __builtin_cpu_supports("sse2");
#endif
  return std::strcmp(name, "portable") == 0;
}

Form form_named(const char* name) {
#ifdef ZORVEX_X86
  if (std::strcmp(name, "avx2") == 0) return {closest_avx2, "avx2"};
  if (std::strcmp(name, "sse2") == 0) return {closest_sse2, "sse2"};
#endif
  return {closest_portable, "portable"};
}

Form best_form() {
  for (const char* name : {"avx2", "sse2"})
    if (supported(name)) return form_named(name);
  return form_named("portable");
}

Form& form() {
  static Form chosen = best_form();
  return chosen;
}

}  // namespace

void planes_from_palette(PalettePlanes* planes, const Rgb* palette, int n) {
  if (n > PALETTE_ENTRIES) n = PALETTE_ENTRIES;
  if (n < 0) n = 0;
  unsigned all = 0;
#ifdef ZORVEX_X86
  if (form().search == closest_avx2) {
    all = planes_avx2(planes, palette, n);
  } else
#endif
  {
    for (int i = 0; i < n; ++i) {
      planes->red[i] = palette[i].red;
      planes->green[i] = palette[i].green;
      planes->blue[i] = palette[i].blue;
      all |= unsigned(palette[i].red) | palette[i].green | palette[i].blue;
    }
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
    return closest_portable(planes->red, planes->green, planes->blue, colour, n);
  return form().search(planes->red, planes->green, planes->blue, colour, n);
}

uint8_t closest_in_lanes(const int16_t* red, const int16_t* green, const int16_t* blue, const Rgb& colour, int n) {
  return form().search(red, green, blue, colour, n);
}

const char* closest_colour_form() { return form().name; }

int closest_colour_use_form(const char* name) {
  if (!name) {
    form() = best_form();
    return 1;
  }
  if (!supported(name)) return 0;
  form() = form_named(name);
  return 1;
}
