/*
 * Fills, moves, clears and aligns memory given by plain address; the moves go through memmove, so
 * source and destination may overlap.
 */
#include "memory/blocks.h"

#include <cstdint>
#include <cstring>

void fill_words(uint16_t value, void* destination, uint16_t count) {
  auto* out = static_cast<uint8_t*>(destination);
  // Copying two bytes at a time lets the destination be an odd address.
  for (uint16_t i = 0; i < count; ++i) std::memcpy(out + 2 * i, &value, 2);
}

void move_bytes(const void* source, void* destination, uint16_t n) {
  std::memmove(destination, source, n);
}

void move_even_bytes(const void* source, void* destination, uint16_t n) {
  // Clearing bit 0 drops an odd last byte: 7 moves 6.
  std::memmove(destination, source, n & ~1u);
}

void move_words(const void* source, void* destination, uint16_t count) {
  std::memmove(destination, source, 2u * count);
}

void zero_bytes(void* destination, uint32_t n) { std::memset(destination, 0, n & ~1u); }

void* align_even(void* address) {
  auto value = reinterpret_cast<uintptr_t>(address);
  // Rounds up: 5 becomes 6, 6 stays.
  return reinterpret_cast<void*>((value + 1) & ~uintptr_t{1});
}

uint8_t* align_even(uint8_t* address) {
  return static_cast<uint8_t*>(align_even(static_cast<void*>(address)));
}
