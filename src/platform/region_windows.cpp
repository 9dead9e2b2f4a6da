#include "platform/region.h"

#include <windows.h>

#include <cstdint>

namespace {

// Reserved address space costs nothing; committed pages count against the
// system's commit limit, so they are committed as the blocks reach them.
// Blocks are handed out from the low end first: everything below the
// highest block so far is committed, which keeps this to a comparison for
// nearly every block.
struct Region {
  uint8_t* start = nullptr;
  uint8_t* committed_end = nullptr;
};
Region region;

SRWLOCK free_list_lock = SRWLOCK_INIT;

constexpr uint64_t PAGE_BYTES = 4096;

}  // namespace

void* region_reserve(uint64_t bytes) {
  void* reserved = VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
  region = {static_cast<uint8_t*>(reserved), static_cast<uint8_t*>(reserved)};
  return reserved;
}

bool region_commit(void* at, uint64_t bytes) {
  uint8_t* end = static_cast<uint8_t*>(at) + bytes;
  if (end <= region.committed_end) return true;
  const uint64_t offset = static_cast<uint64_t>(end - region.start);
  uint8_t* new_end = region.start + (offset + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
  const uint64_t more = static_cast<uint64_t>(new_end - region.committed_end);
  if (!VirtualAlloc(region.committed_end, more, MEM_COMMIT, PAGE_READWRITE)) return false;
  region.committed_end = new_end;
  return true;
}

void region_release(void* reserved, uint64_t) {
  VirtualFree(reserved, 0, MEM_RELEASE);
  if (reserved == region.start) region = Region{};
}

// A slim reader/writer lock, taken only exclusively: it spins a little
// before it sleeps.
void region_lock() { AcquireSRWLockExclusive(&free_list_lock); }
void region_unlock() { ReleaseSRWLockExclusive(&free_list_lock); }
