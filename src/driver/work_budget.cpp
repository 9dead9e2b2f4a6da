#include "driver/work_budget.h"

#include <algorithm>

bool WorkBudget::fits(const WorkNeeds& needs) const {
  if (holders_ == 0) return true;
  const uint64_t memory_limit = std::max(BUDGET_MEMORY_FLOOR, largest_.memory);
  const uint64_t disk_limit = std::max(BUDGET_DISK_FLOOR, largest_.disk);
  return taken_.memory + needs.memory <= memory_limit && taken_.disk + needs.disk <= disk_limit;
}

namespace {

// A picture whose cost is not known (a FIFO, a file that does not open)
// takes no share: its open may wait on someone else, and its failure is the
// open's to report.
bool nothing(const WorkNeeds& needs) { return needs.memory == 0 && needs.disk == 0; }

}  // namespace

bool WorkBudget::reserve(int16_t frame, const WorkNeeds& needs) {
  std::unique_lock<std::mutex> hold(lock_);
  if (nothing(needs)) return !abandoned_;
  largest_.memory = std::max(largest_.memory, needs.memory);
  largest_.disk = std::max(largest_.disk, needs.disk);
  const auto place = waiting_.insert(frame);
  changed_.wait(hold, [&] { return abandoned_ || (place == waiting_.begin() && fits(needs)); });
  waiting_.erase(place);
  // The next in turn may fit beside this one.
  changed_.notify_all();
  if (abandoned_) return false;
  ++holders_;
  taken_.memory += needs.memory;
  taken_.disk += needs.disk;
  peak_.memory = std::max(peak_.memory, taken_.memory);
  peak_.disk = std::max(peak_.disk, taken_.disk);
  return true;
}

void WorkBudget::release(const WorkNeeds& needs) {
  if (nothing(needs)) return;
  std::lock_guard<std::mutex> hold(lock_);
  --holders_;
  taken_.memory -= needs.memory;
  taken_.disk -= needs.disk;
  changed_.notify_all();
}

void WorkBudget::abandon() {
  std::lock_guard<std::mutex> hold(lock_);
  abandoned_ = true;
  changed_.notify_all();
}

WorkNeeds WorkBudget::peak() const {
  std::lock_guard<std::mutex> hold(lock_);
  return peak_;
}

int WorkBudget::waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(waiting_.size());
}
