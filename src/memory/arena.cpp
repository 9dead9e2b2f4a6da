#include "memory/arena.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/region.h"
#include "stage/report.h"

// g++ says __SANITIZE_ADDRESS__, clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define ZORVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEX_ASAN 1
#endif
#endif

#if defined(ZORVEX_ASAN)
#include <sanitizer/asan_interface.h>
#define ARENA_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define ARENA_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define ARENA_POISON(addr, size) ((void)(addr), (void)(size))
#define ARENA_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

// The region is reserved, not committed: pages become real as blocks touch
// them, so a large reservation costs nothing until used. Four GiB holds the
// largest picture the reader accepts (32,767 x 32,767 preview) with room.
#if defined(ZORVEX_ASAN)
// The sanitizer keeps a shadow byte for every 8 bytes it poisons, and the
// whole free region is poisoned at start-up: a smaller reservation keeps
// that cost low in the test builds.
constexpr uint64_t ARENA_RESERVE_BYTES = 256ull << 20;
#else
constexpr uint64_t ARENA_RESERVE_BYTES = 4ull << 30;
#endif
constexpr uint32_t SYSTEM_SHARE = 256;   // paragraphs left to the system

struct FreeSpan {
  FreeSpan* next;
  uint32_t paragraphs;
};
static_assert(sizeof(FreeSpan) <= PARAGRAPH);

struct Arena {
  FreeSpan* head = nullptr;
  uint8_t* region = nullptr;
  uint32_t region_paragraphs = 0;
};
Arena arena;

uint8_t* paragraph_end(void* start, uint32_t paragraphs) {
  return static_cast<uint8_t*>(start) + uint64_t{paragraphs} * PARAGRAPH;
}

// Only a free span's header stays addressable; the rest of it is poisoned
// so that a stale pointer into released memory is caught by the sanitizer.
// A span split off the rest of a free span has its body poisoned already.
FreeSpan* make_span(void* at, FreeSpan* next, uint32_t paragraphs, bool body_poisoned = false) {
  ARENA_UNPOISON(at, sizeof(FreeSpan));
  auto* span = static_cast<FreeSpan*>(at);
  span->next = next;
  span->paragraphs = paragraphs;
  if (!body_poisoned) ARENA_POISON(paragraph_end(at, 0) + PARAGRAPH, uint64_t{paragraphs - 1} * PARAGRAPH);
  return span;
}

void absorb(FreeSpan* into, FreeSpan* taken) {
  into->paragraphs += taken->paragraphs;
  ARENA_POISON(taken, PARAGRAPH);
}

uint16_t read_word(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void write_word(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }

// Blocks are taken and given from several threads at once, each time for
// the length of a walk along the free list.
struct ArenaLock {
  void lock() { region_lock(); }
  void unlock() { region_unlock(); }
};
ArenaLock arena_lock;

[[noreturn]] void guard_failure(const char* format, unsigned word, const void* user) {
  char text[64];
  std::snprintf(text, sizeof text, format, word, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(user)));
  report_fatal(text);
}

}  // namespace

uint32_t arena_start_size(uint32_t largest_paragraphs) {
  if (largest_paragraphs < SYSTEM_SHARE) return 0;
  uint32_t size = largest_paragraphs - SYSTEM_SHARE;
  return size < ARENA_MIN_PARAGRAPHS ? 0 : size;
}

void* take_paragraphs(uint32_t n) {
  std::lock_guard<ArenaLock> hold(arena_lock);
  FreeSpan* previous = nullptr;
  for (FreeSpan* span = arena.head; span; previous = span, span = span->next) {
    if (span->paragraphs < n) continue;
    // The block's pages, and those of the header of the span split off it.
    const uint64_t used = uint64_t{n} * PARAGRAPH + (span->paragraphs > n ? PARAGRAPH : 0);
    if (!region_commit(span, used)) return nullptr;
    FreeSpan* replacement = span->next;
    if (span->paragraphs > n) {
      replacement = make_span(paragraph_end(span, n), span->next, span->paragraphs - n, true);
    }
    (previous ? previous->next : arena.head) = replacement;
    ARENA_UNPOISON(span, uint64_t{n} * PARAGRAPH);
    return span;
  }
  return nullptr;
}

void give_paragraphs(void* block, uint32_t n) {
  std::lock_guard<ArenaLock> hold(arena_lock);
  auto* b = static_cast<uint8_t*>(block);
  FreeSpan* head = arena.head;
  if (!head) {
    arena.head = make_span(b, nullptr, n);
    return;
  }
  if (b < reinterpret_cast<uint8_t*>(head)) {
    FreeSpan* span = make_span(b, head, n);
    if (paragraph_end(b, n) == reinterpret_cast<uint8_t*>(head)) {
      span->next = head->next;
      absorb(span, head);
    }
    arena.head = span;
    return;
  }
  FreeSpan* previous = head;
  for (;;) {
    FreeSpan* p = previous->next;
    bool previous_touches = paragraph_end(previous, previous->paragraphs) == b;
    if (!p) {
      if (previous_touches) {
        ARENA_POISON(b, uint64_t{n} * PARAGRAPH);
        previous->paragraphs += n;
      } else {
        previous->next = make_span(b, nullptr, n);
      }
      return;
    }
    bool touches_next = paragraph_end(b, n) == reinterpret_cast<uint8_t*>(p);
    if (previous_touches) {
      ARENA_POISON(b, uint64_t{n} * PARAGRAPH);
      previous->paragraphs += n;
      if (touches_next) {
        previous->next = p->next;
        absorb(previous, p);
      }
      return;
    }
    if (touches_next) {
      FreeSpan* span = make_span(b, p->next, n);
      absorb(span, p);
      previous->next = span;
      return;
    }
    if (b < reinterpret_cast<uint8_t*>(p)) {
      previous->next = make_span(b, p, n);
      return;
    }
    previous = p;
  }
}

int arena_init_with(uint32_t paragraphs) {
  if (arena.region) region_release(arena.region, uint64_t{arena.region_paragraphs} * PARAGRAPH);
  arena = Arena{};
  void* region = region_reserve(uint64_t{paragraphs} * PARAGRAPH);
  if (!region || !region_commit(region, PARAGRAPH)) {
    if (region) region_release(region, uint64_t{paragraphs} * PARAGRAPH);
    return 0;
  }
  // A region starts on a page, which is the 16-byte boundary and more.
  arena.region = static_cast<uint8_t*>(region);
  arena.region_paragraphs = paragraphs;
  give_paragraphs(region, paragraphs);
  return 1;
}

int arena_init() {
  uint32_t size = arena_start_size(static_cast<uint32_t>(ARENA_RESERVE_BYTES / PARAGRAPH - 1));
  for (;;) {
    if (size < ARENA_MIN_PARAGRAPHS) {
      std::printf("Not enough memory for ZORVEX, sorry\n");
      return 0;
    }
    if (arena_init_with(size)) return 1;
    size = static_cast<uint32_t>(uint64_t{size} * 15 / 16);
  }
}

void* arena_alloc(uint32_t n) {
  uint32_t p = paragraphs_for(n);
  auto* block = static_cast<uint8_t*>(take_paragraphs(p));
  if (!block) return nullptr;
  std::memcpy(block, &p, sizeof p);
  write_word(block + BLOCK_USER_OFFSET - 2, START_COOKIE);
  write_word(paragraph_end(block, p) - 2, END_COOKIE);
  return block + BLOCK_USER_OFFSET;
}

void* arena_alloc16(uint16_t n) { return arena_alloc(n); }

void report_out_of_memory() { report_on_own_line("Process canceled: insufficient memory"); }

void* Lbegmem(uint32_t n) {
  if (n == 0) {
    report_message("Zero memory request!");
    return nullptr;
  }
  void* user = arena_alloc(n);
  if (!user) report_out_of_memory();
  return user;
}

void* begmem(uint16_t n) { return Lbegmem(n); }

void arena_free(void* u) {
  auto* user = static_cast<uint8_t*>(u);
  uint16_t start = read_word(user - 2);
  if (start != START_COOKIE) guard_failure("%x bad START_COOKIE %lx", start, u);
  uint8_t* block = user - BLOCK_USER_OFFSET;
  uint32_t p;
  std::memcpy(&p, block, sizeof p);
  if (p == 0 || p > arena.region_paragraphs ||
      paragraph_end(block, p) > paragraph_end(arena.region, arena.region_paragraphs) ||
      read_word(paragraph_end(block, p) - 2) != END_COOKIE) {
    guard_failure("%x bad END_COOKIE %lx", p, u);
  }
  give_paragraphs(block, p);
}

void arena_free_if_set(void* u) {
  if (u) arena_free(u);
}

std::size_t arena_free_spans(ArenaSpan* out, std::size_t max) {
  std::lock_guard<ArenaLock> hold(arena_lock);
  std::size_t count = 0;
  for (FreeSpan* span = arena.head; span; span = span->next, ++count) {
    if (count < max) out[count] = {span, span->paragraphs};
  }
  return count;
}

const void* arena_region_start() { return arena.region; }
uint32_t arena_region_paragraphs() { return arena.region_paragraphs; }
