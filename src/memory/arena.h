// The program's own memory arena: one region taken at start-up, handed out
// in 16-byte paragraphs from an address-ordered free list (first fit, merged
// on release), every block guarded by two cookies checked on release.
//
// Allocated block of P paragraphs (64-bit layout):
//   offset 0        uint32  P
//   offset 14       uint16  START_COOKIE   (the two bytes before the user area)
//   offset 16       user area, P * 16 - 18 bytes, 16-byte aligned
//   offset P*16-2   uint16  END_COOKIE
// Free span: offset 0 next span (pointer, 8 bytes), offset 8 uint32 paragraphs.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint16_t START_COOKIE = 0x41F3;
constexpr uint16_t END_COOKIE = 0x1599;
constexpr uint32_t PARAGRAPH = 16;
constexpr uint32_t BLOCK_OVERHEAD = 18;     // the count, the two cookies and padding
constexpr uint32_t BLOCK_USER_OFFSET = 16;  // keeps every user address 16-byte aligned
constexpr uint32_t ARENA_MIN_PARAGRAPHS = 9000;

// Paragraphs for a request of n bytes: the smallest P with P * 16 >= n + 18.
constexpr uint32_t paragraphs_for(uint64_t n) {
  return static_cast<uint32_t>((n + BLOCK_OVERHEAD + PARAGRAPH - 1) / PARAGRAPH);
}

int arena_init();                         // 1, or 0 after "Not enough memory for ZORVEX, sorry"
void* arena_alloc(uint32_t n);            // quiet: null on failure
void* arena_alloc16(uint16_t n);
void* Lbegmem(uint32_t n);                // reporting: shows its message, then null
void* begmem(uint16_t n);
void arena_free(void* u);                 // fatal diagnostic on a damaged guard
void arena_free_if_set(void* u);

// Internals, also used by the tests.
void* take_paragraphs(uint32_t n);
void give_paragraphs(void* block, uint32_t n);
void report_out_of_memory();

// Start-up size rule: from the largest block the system offers, the size to
// ask for (largest - 256), or 0 when that is below 9,000 paragraphs.
uint32_t arena_start_size(uint32_t largest_paragraphs);

// For the tests: a fresh arena of exactly this many paragraphs (any earlier
// arena is forgotten), and a walk over the free list.
int arena_init_with(uint32_t paragraphs);
struct ArenaSpan {
  const void* start;
  uint32_t paragraphs;
};
std::size_t arena_free_spans(ArenaSpan* out, std::size_t max);
const void* arena_region_start();
uint32_t arena_region_paragraphs();
