/*
 * Checks that a shared budget of memory and disk lets picture jobs run side by side while they
 * fit, and makes them wait when they don't. A job reserves its needs under a frame number, blocks
 * inside that call until it is granted or the budget is abandoned, and gives the same needs back
 * with release. The tests hold a share on the main thread, let helper threads block on theirs, and
 * watch waiting() before they free the share or abandon the budget.
 */
#include "driver/work_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;

void until_waiting(const WorkBudget& budget, int frames) {
  while (budget.waiting() < frames) std::this_thread::yield();
}

TEST(WorkBudget, ReservesSideBySideWithinTheFloorAndAloneBeyondIt) {
  struct Case {
    const char* what;
    WorkNeeds held, asked;
    bool waits;
  };
  // The amounts sit close to the limits: 200 + 56 = 256 MiB of memory is still shared and 257
  // waits, while 60 + 5 = 65 MiB of disk waits although memory is nearly free.
  const Case cases[] = {
      {"two small pictures", {10 * MIB, MIB}, {10 * MIB, MIB}, false},
      {"up to the memory floor", {200 * MIB, 0}, {56 * MIB, 0}, false},
      {"beyond the memory floor", {200 * MIB, 0}, {57 * MIB, 0}, true},
      {"beyond the disk floor", {MIB, 60 * MIB}, {MIB, 5 * MIB}, true},
      {"a huge picture beside a small one", {MIB, MIB}, {2048 * MIB, 0}, true},
      {"a small one beside a huge one, within what the huge one took", {2048 * MIB, 0}, {MIB, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkBudget budget;
    ASSERT_TRUE(budget.reserve(1, c.held));
    std::atomic<bool> granted{false};
    std::thread second([&] {
      EXPECT_TRUE(budget.reserve(2, c.asked));
      granted = true;
      budget.release(c.asked);
    });
    if (c.waits) {
      until_waiting(budget, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(granted.load());
      // The share goes back before the join, because the second thread can't finish until it is
      // granted.
      budget.release(c.held);
      second.join();
    } else {
      second.join();   // served with the first share still held
      budget.release(c.held);
    }
    EXPECT_TRUE(granted.load());
  }
}

TEST(WorkBudget, AnyPictureRunsWhenNothingIsHeld) {
  WorkBudget budget;
  const WorkNeeds huge{64 * 1024 * MIB, 64 * 1024 * MIB};
  ASSERT_TRUE(budget.reserve(5, huge));
  budget.release(huge);
  EXPECT_EQ(budget.peak().memory, huge.memory);
}

TEST(WorkBudget, APictureOfUnknownCostTakesNoShare) {
  WorkBudget budget;
  const WorkNeeds huge{64 * 1024 * MIB, 0};
  // A FIFO held open by no writer takes its share before a huge picture.
  ASSERT_TRUE(budget.reserve(2, WorkNeeds{}));
  // Both calls are on one thread, so this one would block for ever if the empty share counted as
  // held.
  ASSERT_TRUE(budget.reserve(1, huge));
  budget.release(huge);
  budget.release(WorkNeeds{});
  EXPECT_EQ(budget.waiting(), 0);
}

TEST(WorkBudget, FramesAreServedInFrameOrder) {
  WorkBudget budget;
  const WorkNeeds whole{BUDGET_MEMORY_FLOOR, 0};
  ASSERT_TRUE(budget.reserve(1, whole));
  std::vector<int> order;
  std::mutex order_lock;
  std::vector<std::thread> waiting;
  // Frames 4, 3, 2 ask in that order; each takes the whole budget.
  int asked = 0;
  for (int16_t frame : {4, 3, 2}) {
    waiting.emplace_back([&, frame] {
      ASSERT_TRUE(budget.reserve(frame, whole));
      {
        std::lock_guard<std::mutex> hold(order_lock);
        order.push_back(frame);
      }
      budget.release(whole);
    });
    // Each thread is seen waiting before the next one starts, which fixes the order of asking
    // whatever the scheduler does.
    until_waiting(budget, ++asked);
  }
  budget.release(whole);
  for (auto& thread : waiting) thread.join();
  EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(budget.peak().memory, whole.memory);
}

TEST(WorkBudget, AbandonEndsEveryWait) {
  WorkBudget budget;
  const WorkNeeds whole{BUDGET_MEMORY_FLOOR, 0};
  ASSERT_TRUE(budget.reserve(1, whole));
  std::atomic<int> refused{0};
  std::vector<std::thread> waiting;
  for (int16_t frame = 2; frame < 6; ++frame)
    waiting.emplace_back([&, frame] {
      if (!budget.reserve(frame, whole)) ++refused;
    });
  // All four must be blocked first, or the test would cover refusal on entry and not the waking of
  // waiters.
  until_waiting(budget, 4);
  budget.abandon();
  for (auto& thread : waiting) thread.join();
  EXPECT_EQ(refused.load(), 4);
  EXPECT_FALSE(budget.reserve(7, WorkNeeds{}));
  budget.release(whole);
}

}  // namespace
