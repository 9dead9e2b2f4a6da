// Standard containers whose storage comes from the program's arena, as all
// its memory does: the arena takes what the machine offers at start-up, so
// the general heap may have little left. A request the arena cannot meet
// throws std::bad_alloc, which the stage that made the container catches
// and reports as the run's lack of memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "memory/arena.h"

template <typename T>
struct ArenaAllocator {
  using value_type = T;
  ArenaAllocator() = default;
  template <typename U>
  ArenaAllocator(const ArenaAllocator<U>&) {}   // NOLINT: allocators convert freely

  T* allocate(std::size_t n) {
    // One block holds at most what a 32-bit request can ask for.
    if (n > (UINT32_MAX - PARAGRAPH * 2) / sizeof(T)) throw std::bad_alloc();
    void* block = arena_alloc(static_cast<uint32_t>(n * sizeof(T)));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) { arena_free(block); }

  template <typename U>
  bool operator==(const ArenaAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const ArenaAllocator<U>&) const { return false; }
};

template <typename T>
using ArenaVector = std::vector<T, ArenaAllocator<T>>;
