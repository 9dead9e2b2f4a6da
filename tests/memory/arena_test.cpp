// The arena on its own: block layout, first fit, merging, guard diagnostics.
#include "memory/arena.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "memory/blocks.h"
#include "support/test_support.h"

namespace {

// The fixture's region is 160,000 bytes (a paragraph is 16): room for the 65,535-byte request that
// must succeed below, yet small enough for one call to exhaust.
constexpr uint32_t ARENA_PARAGRAPHS = 10000;

// Steps back from the user address to the start of the block, where its paragraph count is stored.
// The address must come from one of the arena's allocators and its block must still be allocated.
uint32_t block_paragraphs(const void* user) {
  uint32_t p;
  std::memcpy(&p, static_cast<const uint8_t*>(user) - BLOCK_USER_OFFSET, sizeof p);
  return p;
}

// The count is clamped to the buffer's 64 entries before copying, so a larger count from the arena
// could not make the copy run past the buffer.
std::vector<ArenaSpan> spans() {
  ArenaSpan out[64];
  std::size_t n = arena_free_spans(out, 64);
  return std::vector<ArenaSpan>(out, out + std::min<std::size_t>(n, 64));
}

class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(arena_init_with(ARENA_PARAGRAPHS), 1); }
};

// The guards cost 18 bytes: 16 in front of the user area and 2 for the end cookie. So 14 + 18 = 32
// bytes fill two paragraphs exactly, 15 + 18 = 33 need a third, and 64,000 + 18 = 64,018 need
// 4,002.
TEST_F(ArenaTest, BlockSizeIsTheSmallestParagraphCountHoldingRequestAndGuards) {
  struct Case {
    uint32_t request;
    uint32_t paragraphs;
  };
  for (Case c : {Case{0, 2}, Case{1, 2}, Case{14, 2}, Case{15, 3}, Case{30, 3}, Case{31, 4},
                 Case{64000, 4002}}) {
    void* user = arena_alloc(c.request);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(block_paragraphs(user), c.paragraphs) << "request " << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(user) % 16, 0u) << "user addresses are 16-byte aligned";
    arena_free(user);
  }
  ASSERT_EQ(spans().size(), 1u);
  EXPECT_EQ(spans()[0].paragraphs, ARENA_PARAGRAPHS);
}

TEST_F(ArenaTest, FirstFitFromTheLowEndAndMergingBackToOneSpan) {
  void* x = arena_alloc(100);
  void* y = arena_alloc(100);
  void* z = arena_alloc(100);
  ASSERT_TRUE(x && y && z);
  EXPECT_EQ(static_cast<const uint8_t*>(x) - BLOCK_USER_OFFSET, arena_region_start());
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);

  arena_free(y);
  arena_free(x);
  auto free_spans = spans();
  ASSERT_EQ(free_spans.size(), 2u);
  EXPECT_EQ(free_spans[0].start, arena_region_start());
  // Each 100-byte request takes 118 bytes with its guards, so 8 paragraphs; X and Y together leave
  // a hole of 16.
  EXPECT_EQ(free_spans[0].paragraphs, 2 * paragraphs_for(100));

  // A request that fits into the hole in front of Z is served from there.
  void* w = arena_alloc(50);
  // 50 + 18 = 68 bytes need 5 paragraphs, which fit the 16-paragraph hole at the low end.
  EXPECT_EQ(w, x);
  arena_free(w);

  arena_free(z);
  free_spans = spans();
  ASSERT_EQ(free_spans.size(), 1u);
  EXPECT_EQ(free_spans[0].paragraphs, ARENA_PARAGRAPHS);
}

TEST_F(ArenaTest, ReleasingBetweenTwoFreeSpansMergesThreeIntoOne) {
  void* a = arena_alloc(40);
  void* b = arena_alloc(40);
  void* c = arena_alloc(40);
  void* d = arena_alloc(40);
  arena_free(a);
  arena_free(c);
  // A, C and the free rest behind D: B and D still keep them apart.
  EXPECT_EQ(spans().size(), 3u);
  arena_free(b);
  // B joined A and C into one span; D still separates that from the rest.
  EXPECT_EQ(spans().size(), 2u);
  arena_free(d);
  EXPECT_EQ(spans().size(), 1u);
}

TEST_F(ArenaTest, ExhaustionIsQuietForTheQuietAllocatorsAndReportedByTheOthers) {
  // The request equals the whole region, so its guards alone make it too large.
  EXPECT_EQ(arena_alloc(ARENA_PARAGRAPHS * PARAGRAPH), nullptr);
  void* largest16 = arena_alloc16(0xFFFF);
  EXPECT_NE(largest16, nullptr);
  arena_free(largest16);
  std::string out = test_support::capture_stdout(
      [](void*) { EXPECT_EQ(Lbegmem(ARENA_PARAGRAPHS * PARAGRAPH), nullptr); }, nullptr);
  EXPECT_EQ(out, "\nProcess canceled: insufficient memory\n");
  out = test_support::capture_stdout([](void*) { EXPECT_EQ(Lbegmem(0), nullptr); }, nullptr);
  EXPECT_EQ(out, "Zero memory request!\n");
  out = test_support::capture_stdout([](void*) { EXPECT_EQ(begmem(0), nullptr); }, nullptr);
  EXPECT_EQ(out, "Zero memory request!\n");
  arena_free_if_set(nullptr);
}

TEST(ArenaStartSize, LeavesTheSystemItsShareAndNeedsNineThousandParagraphs) {
  // 256 paragraphs stay with the system: 9,256 - 256 = 9,000 is just enough, one paragraph less
  // gives no arena at all.
  EXPECT_EQ(arena_start_size(9255), 0u);
  EXPECT_EQ(arena_start_size(9256), 9000u);
  EXPECT_EQ(arena_start_size(100), 0u);
}

TEST(ArenaStartSize, ArenaInitTakesALargeRegion) {
  ASSERT_EQ(arena_init(), 1);
  EXPECT_GE(arena_region_paragraphs(), ARENA_MIN_PARAGRAPHS);
  void* big = Lbegmem(2u << 20);   // a 1920 x 1080 preview
  EXPECT_NE(big, nullptr);
  arena_free(big);
}

// The diagnostics go to standard output; the death tests look at stderr.
void free_with_output_on_stderr(void* user) {
  // Flushed first, so that text buffered earlier does not follow the redirection to standard
  // error. EXPECT_EXIT runs this in a child process; the parent's standard output stays as it was.
  std::fflush(stdout);
  dup2(2, 1);
  arena_free(user);
}

using ArenaDeathTest = ArenaTest;

TEST_F(ArenaDeathTest, OverrunIntoTheEndGuardEndsTheRunWithItsDiagnostic) {
  // 14 bytes leave no slack, so user[14] is the first byte of the end cookie.
  auto* user = static_cast<uint8_t*>(arena_alloc(14));
  EXPECT_EXIT(
      {
        user[14] = 0;
        free_with_output_on_stderr(user);
      },
      ::testing::ExitedWithCode(1), "^2 bad END_COOKIE \\w+\n");  // \w: the Windows regex of GoogleTest has no [0-9a-f]
}

TEST_F(ArenaDeathTest, OverrunWithinTheSlackGoesUnnoticed) {
  // The block has 48 bytes, with the cookie in its last two (user[30] and user[31]); user[15] is
  // padding that no guard covers.
  auto* user = static_cast<uint8_t*>(arena_alloc(15));
  user[15] = 0;
  arena_free(user);
  EXPECT_EQ(spans().size(), 1u);
}

TEST_F(ArenaDeathTest, DamagedStartGuardShowsTheBytesFoundThere) {
  // The start cookie is the two bytes just before the user area; 0x34 then 0x12 read as the
  // little-endian word 1234.
  auto* user = static_cast<uint8_t*>(arena_alloc(100));
  EXPECT_EXIT(
      {
        user[-2] = 0x34;
        user[-1] = 0x12;
        free_with_output_on_stderr(user);
      },
      ::testing::ExitedWithCode(1), "^1234 bad START_COOKIE \\w+\n");
}

TEST(Blocks, RoutinesCopyAndFillWholeWords) {
  uint8_t buffer[16];
  std::memset(buffer, 0xEE, sizeof buffer);
  // The count is in words: three words are six bytes, low byte first, so buffer[6] must keep its
  // 0xEE.
  fill_words(0x0102, buffer, 3);
  EXPECT_EQ(buffer[0], 0x02);
  EXPECT_EQ(buffer[5], 0x01);
  EXPECT_EQ(buffer[6], 0xEE);

  uint8_t source[5] = {1, 2, 3, 4, 5};
  uint8_t target[5] = {0, 0, 0, 0, 0};
  move_even_bytes(source, target, 5);
  EXPECT_EQ(target[3], 4);
  EXPECT_EQ(target[4], 0) << "an odd last byte is not copied";
  zero_bytes(source, 5);
  EXPECT_EQ(source[3], 0);
  EXPECT_EQ(source[4], 5);
  EXPECT_EQ(align_even(reinterpret_cast<uint8_t*>(0x1001)), reinterpret_cast<uint8_t*>(0x1002));
  EXPECT_EQ(align_even(reinterpret_cast<uint8_t*>(0x1002)), reinterpret_cast<uint8_t*>(0x1002));
}

}  // namespace
