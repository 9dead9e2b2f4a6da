// One arena for the picture tests, and no keys: a cancel check must never
// find something on the test runner's standard input.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "memory/arena.h"

namespace {

class PictureEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    dup2(null_fd, 0);
    close(null_fd);
    // 256 MiB: room for the largest previews the tests make.
    ASSERT_EQ(arena_init_with(1u << 24), 1);
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new PictureEnvironment);

}  // namespace
