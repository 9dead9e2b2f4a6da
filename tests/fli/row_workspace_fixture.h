// The row packers' workspace for tests that call the encoders directly,
// outside the writer (which gives its own): rows and pictures of up to
// 4,096, held while the object lives.
#pragma once
#include <cstdint>
#include <vector>

#include "fli/row_packing.h"

class TestRowWorkspace {
 public:
  TestRowWorkspace()
      : memory_(RowWorkspace::bytes_for(MAX_SIDE, MAX_SIDE)), workspace_(memory_.data(), MAX_SIDE, MAX_SIDE),
        scope_(&workspace_) {}

 private:
  static constexpr int MAX_SIDE = 4096;
  std::vector<uint8_t> memory_;
  RowWorkspace workspace_;
  RowWorkspaceScope scope_;
};
