// The hidden entries of a run and the sweep of those left by runs that are
// gone: what counts as a leftover, and what a sweep must never touch (a
// live run's entry, the user's own files, anything reached by a link).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/hidden_entries.h"
#include "support/test_support.h"

using test_support::file_exists;
using test_support::ScratchDir;
using test_support::write_file;

namespace {

class HiddenEntries : public ::testing::Test {
 protected:
  void SetUp() override { here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); }
  void TearDown() override { close(here); }

  // A private directory as a killed run leaves it: its files still inside.
  static void leave_directory(const std::string& name) {
    ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
    for (const char* inner : {"red", "green", "blue", "frame1$$.tmp"}) write_file(name + "/" + inner, {7});
  }

  ScratchDir dir;
  int here = -1;
};

TEST_F(HiddenEntries, NamesAreShortAndReserved) {
  HiddenEntry directory, file;
  ASSERT_TRUE(make_hidden_directory(here, &directory));
  ASSERT_TRUE(make_hidden_file(here, &file));
  for (const HiddenEntry* entry : {&directory, &file}) {
    EXPECT_TRUE(is_hidden_name(entry->name.c_str())) << entry->name;
    EXPECT_LE(entry->name.size(), 16u);
    EXPECT_GT(entry->fd, 2);
    EXPECT_TRUE(file_exists(entry->name));
  }
  EXPECT_NE(directory.name, file.name);
  for (const char* other : {".zorvex-", ".zorvex-abc12", ".zorvex-abc1234", ".zorvex-abc-12", "zorvex-abc123",
                            ".FUN.FLI.zorvex-abc123", ".Zorvex-abc123"}) {
    EXPECT_FALSE(is_hidden_name(other)) << other;
  }
  close(directory.fd);
  close(file.fd);
}

TEST_F(HiddenEntries, LeftoversOfRunsThatAreGoneAreRemoved) {
  leave_directory(".zorvex-Dead01");
  write_file(".zorvex-Dead02", {1, 2, 3});
  remove_leftovers(here);
  EXPECT_FALSE(file_exists(".zorvex-Dead01"));
  EXPECT_FALSE(file_exists(".zorvex-Dead02"));
}

TEST_F(HiddenEntries, AnEntryWhoseLockIsHeldStays) {
  // Another run's: its lock is held through a descriptor of its own.
  leave_directory(".zorvex-Alive1");
  write_file(".zorvex-Alive2", {1});
  int held_directory = open(".zorvex-Alive1", O_RDONLY | O_DIRECTORY);
  int held_file = open(".zorvex-Alive2", O_RDONLY);
  ASSERT_EQ(flock(held_directory, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(flock(held_file, LOCK_EX | LOCK_NB), 0);
  remove_leftovers(here);
  EXPECT_TRUE(file_exists(".zorvex-Alive1/red"));
  EXPECT_TRUE(file_exists(".zorvex-Alive2"));
  close(held_directory);
  close(held_file);
  remove_leftovers(here);
  EXPECT_FALSE(file_exists(".zorvex-Alive1"));
  EXPECT_FALSE(file_exists(".zorvex-Alive2"));
}

TEST_F(HiddenEntries, ThisRunsOwnEntriesStay) {
  HiddenEntry directory, file;
  ASSERT_TRUE(make_hidden_directory(here, &directory));
  ASSERT_TRUE(make_hidden_file(here, &file));
  write_file(directory.name + "/red", {1});
  remove_leftovers(here);
  EXPECT_TRUE(file_exists(directory.name + "/red"));
  EXPECT_TRUE(file_exists(file.name));
  close(directory.fd);
  close(file.fd);
}

TEST_F(HiddenEntries, WhatNoRunMadeStays) {
  // Names of another shape, a directory others may enter, one that holds a
  // directory, links to elsewhere: none of these is a leftover.
  write_file("zorvex-Plain1", {1});
  write_file(".zorvex-Short", {1});
  ASSERT_EQ(mkdir(".zorvex-Open01", 0755), 0);
  write_file(".zorvex-Open01/photo.tga", {1});
  leave_directory(".zorvex-Nested");
  ASSERT_EQ(mkdir(".zorvex-Nested/keep", 0700), 0);
  ASSERT_EQ(mkdir("elsewhere", 0700), 0);
  write_file("elsewhere/photo.tga", {1});
  ASSERT_EQ(symlink("elsewhere", ".zorvex-Link01"), 0);
  ASSERT_EQ(symlink("elsewhere/photo.tga", ".zorvex-Link02"), 0);
  remove_leftovers(here);
  for (const char* kept : {"zorvex-Plain1", ".zorvex-Short", ".zorvex-Open01/photo.tga", ".zorvex-Nested/keep",
                           ".zorvex-Nested/red", "elsewhere/photo.tga", ".zorvex-Link01", ".zorvex-Link02"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
  }
}

TEST_F(HiddenEntries, ADeepDirectoryIsReachedByItsDescriptor) {
  // Deeper than the longest path the system takes at once.
  const std::string segment(200, 'd');
  for (int depth = 0; depth < 22; ++depth) {
    ASSERT_EQ(mkdir(segment.c_str(), 0700), 0);
    ASSERT_EQ(chdir(segment.c_str()), 0);
  }
  int deep = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  leave_directory(".zorvex-Deep01");
  HiddenEntry entry;
  ASSERT_TRUE(make_hidden_directory(deep, &entry));
  remove_leftovers(deep);
  EXPECT_FALSE(file_exists(".zorvex-Deep01"));
  EXPECT_TRUE(file_exists(entry.name));
  close(entry.fd);
  close(deep);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
}

}  // namespace
