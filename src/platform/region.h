// The arena's address space: one region reserved at start-up, whose pages
// become real as the blocks handed out use them, and the lock of its free
// list, held for the length of a walk along that list.
#pragma once
#include <cstdint>

void* region_reserve(uint64_t bytes);                // null when it cannot be had
// Makes the pages of [at, at + bytes) usable before a block is handed out
// there; false when the system has no memory to give them.
bool region_commit(void* at, uint64_t bytes);
void region_release(void* region, uint64_t bytes);

// The free list's lock: a thread that finds it taken spins a little before
// it sleeps, since the holder is about to let go, and sleeping and waking
// cost more than the walk.
void region_lock();
void region_unlock();
