// What the frames worked on side by side may take at once, of memory and of
// temporary disk, while their pictures are read and resampled: the part of
// a frame's work that grows with its picture (the grey preview, rows held
// for the second reading, the component files at frame width x picture
// height). Each frame reserves what its picture will take, known from its
// header, before it opens the picture, and gives it back once its
// components are at frame size. The budget is what the largest picture
// reserved so far takes, and never less than a floor that ordinary
// pictures stay far below: huge pictures go one at a time while ordinary
// ones go side by side, and the frames under way never take much more than
// the serial run does for the same pictures.
//
// Frames are served in frame order, each when it fits beside those that
// hold a share or when no share is held: a picture larger than the budget
// runs alone, and no frame waits for one that waits for it (a share is
// given back without waiting for any other frame).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

// A floor for each: what 15 workers take side by side for pictures of up
// to some 4,000 x 3,000 pixels.
constexpr uint64_t BUDGET_MEMORY_FLOOR = uint64_t{256} << 20;
constexpr uint64_t BUDGET_DISK_FLOOR = uint64_t{64} << 20;

struct WorkNeeds {
  uint64_t memory = 0;
  uint64_t disk = 0;
};

class WorkBudget {
 public:
  WorkBudget() = default;
  WorkBudget(const WorkBudget&) = delete;
  WorkBudget& operator=(const WorkBudget&) = delete;

  // Waits until the frame's turn comes and its needs fit; false when the
  // budget was abandoned meanwhile (nothing is held then).
  bool reserve(int16_t frame, const WorkNeeds& needs);
  void release(const WorkNeeds& needs);
  // Every wait, now and later, ends with false: the run stops.
  void abandon();

  // The most held at once so far, and the frames waiting now.
  WorkNeeds peak() const;
  int waiting() const;

 private:
  bool fits(const WorkNeeds& needs) const;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::multiset<int16_t> waiting_;   // the frames that wait, the earliest served first
  WorkNeeds taken_;
  WorkNeeds largest_;
  WorkNeeds peak_;
  int holders_ = 0;
  bool abandoned_ = false;
};

// A frame's share, given back at the latest when it goes out of scope.
class BudgetShare {
 public:
  BudgetShare(WorkBudget* budget, int16_t frame, const WorkNeeds& needs)
      : budget_(budget), needs_(needs), held_(budget->reserve(frame, needs)) {}
  ~BudgetShare() { give_back(); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  bool held() const { return held_; }
  void give_back() {
    if (held_) budget_->release(needs_);
    held_ = false;
  }

 private:
  WorkBudget* budget_;
  WorkNeeds needs_;
  bool held_;
};
