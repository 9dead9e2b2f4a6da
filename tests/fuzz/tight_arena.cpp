// Closer guards for the arena in the fuzzing build.
//
// The arena hands out blocks from one large mapping, so to AddressSanitizer
// a block is just addressable bytes among others: a read that runs past the
// end of a line buffer into the next block goes unseen, and a write is only
// caught later by the end cookie. The fuzzing targets are linked with
// --wrap for the allocation entry points, and these wrappers poison what
// lies around each user area:
//
//   block + 0 .. 8          the paragraph count          poisoned
//   block + 8 .. 16         padding, START_COOKIE        left (shares a granule with the cookie)
//   user .. user + n        the request                  addressable
//   user + n .. last 8      padding                      poisoned
//   last 8 bytes            padding, END_COOKIE          left (the cookie must stay readable)
//
// A release unpoisons the whole block again before the arena looks at it.
// Calls inside the arena itself (begmem to Lbegmem, arena_free_if_set to
// arena_free) are not wrapped by the linker, so every wrapper stands alone.
#include <sanitizer/asan_interface.h>

#include <cstdint>
#include <cstring>

#include "memory/arena.h"

// --wrap works on linker symbols, so the wrappers carry the mangled names
// of the arena's C++ functions (CMakeLists.txt lists the same names).
extern "C" {
void* __real__Z11arena_allocj(uint32_t n);
void* __real__Z13arena_alloc16t(uint16_t n);
void* __real__Z7Lbegmemj(uint32_t n);
void* __real__Z6begmemt(uint16_t n);
void __real__Z10arena_freePv(void* u);
void __real__Z17arena_free_if_setPv(void* u);
}

namespace {

constexpr uintptr_t GRANULE = 8;

uint8_t* block_of(void* user) { return static_cast<uint8_t*>(user) - BLOCK_USER_OFFSET; }

uint32_t block_paragraphs(const uint8_t* block) {
  uint32_t p;
  std::memcpy(&p, block, sizeof p);
  return p;
}

void* guard(void* user, uint64_t n) {
  if (!user) return user;
  uint8_t* block = block_of(user);
  const uint64_t bytes = uint64_t{block_paragraphs(block)} * PARAGRAPH;
  uint8_t* tail = static_cast<uint8_t*>(user) + n;
  uint8_t* last = block + bytes - GRANULE;
  if (tail < last) ASAN_POISON_MEMORY_REGION(tail, static_cast<size_t>(last - tail));
  ASAN_POISON_MEMORY_REGION(block, GRANULE);
  return user;
}

void unguard(void* user) {
  if (!user) return;
  uint8_t* block = block_of(user);
  ASAN_UNPOISON_MEMORY_REGION(block, GRANULE);
  // The count may have been damaged; the arena itself decides what that
  // means, so only a count that fits the region is trusted here.
  const uint32_t p = block_paragraphs(block);
  const auto* region = static_cast<const uint8_t*>(arena_region_start());
  const uint64_t region_bytes = uint64_t{arena_region_paragraphs()} * PARAGRAPH;
  if (p == 0 || block < region || block + uint64_t{p} * PARAGRAPH > region + region_bytes) return;
  ASAN_UNPOISON_MEMORY_REGION(block, uint64_t{p} * PARAGRAPH);
}

}  // namespace

extern "C" {

void* __wrap__Z11arena_allocj(uint32_t n) { return guard(__real__Z11arena_allocj(n), n); }
void* __wrap__Z13arena_alloc16t(uint16_t n) { return guard(__real__Z13arena_alloc16t(n), n); }
void* __wrap__Z7Lbegmemj(uint32_t n) { return guard(__real__Z7Lbegmemj(n), n); }
void* __wrap__Z6begmemt(uint16_t n) { return guard(__real__Z6begmemt(n), n); }

void __wrap__Z10arena_freePv(void* u) {
  unguard(u);
  __real__Z10arena_freePv(u);
}

void __wrap__Z17arena_free_if_setPv(void* u) {
  unguard(u);
  __real__Z17arena_free_if_setPv(u);
}

}  // extern "C"
