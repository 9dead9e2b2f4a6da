// WebAssembly's memory only grows, and a 32-bit program cannot reserve
// address space it does not take: the region is real memory from the start.
// It is kept to what a browser gives a page; a larger request fails, and the
// arena asks again for less.
#include "platform/region.h"

#include <cstdlib>

namespace {

constexpr uint64_t LARGEST_REGION = 1ull << 30;
constexpr std::size_t PAGE = 65536;

}  // namespace

void* region_reserve(uint64_t bytes) {
  if (bytes > LARGEST_REGION) return nullptr;
  const uint64_t rounded = (bytes + PAGE - 1) / PAGE * PAGE;
  return std::aligned_alloc(PAGE, static_cast<std::size_t>(rounded));
}

bool region_commit(void*, uint64_t) { return true; }

void region_release(void* region, uint64_t) { std::free(region); }

// One thread: nothing to wait for.
void region_lock() {}
void region_unlock() {}
