// The run's hidden entries on Windows: the hidden attribute, the hold that
// keeps every other run's sweep off them, the sweep of those no run holds
// any more, and the unfinished animation, which replaces the earlier one
// whole or not at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "files/file_layer.h"
#include "platform/hidden_entries_windows.h"
#include "platform/staging.h"
#include "platform/windows_test_support.h"
#include "platform/work_dir.h"
#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::ScratchDir;
using test_support::write_file;
using windows_test::attributes;
using windows_test::hidden_entries;

// It begins as an FLI does (its size, the magic 0xAF11): only an earlier
// animation is ever replaced.
const std::vector<uint8_t> EARLIER = {13, 0, 0, 0, 0x11, 0xAF, 'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// What a run killed outright leaves: a private directory with its files,
// and an unfinished animation.
void leave_dead_run() {
  ASSERT_TRUE(CreateDirectoryW(L".zorvex-Dead01", nullptr));
  write_file(".zorvex-Dead01\\red", {1, 2, 3});
  write_file(".zorvex-Dead01\\frame1$$.tmp", {4});
  write_file(".zorvex-Dead02", {5, 6});
}

TEST(WorkDirectoryWindows, HiddenHeldAndRemoved) {
  ScratchDir dir;
  ASSERT_EQ(work_dir_create(), 1);
  const std::vector<std::string> made = hidden_entries(".");
  ASSERT_EQ(made.size(), 1u);
  const DWORD found = attributes(made[0]);
  EXPECT_TRUE(found & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(found & FILE_ATTRIBUTE_HIDDEN) << "a leading dot hides nothing on Windows";
  EXPECT_EQ(work_path("red"), made[0] + "\\red");
  ASSERT_EQ(write_whole_file(work_path("red").c_str(), EARLIER.data(), EARLIER.size()), 1);
  // Held: neither another run's sweep nor a removal takes it meanwhile.
  remove_leftovers("");
  EXPECT_EQ(hidden_entries("."), made);
  DeleteFileW(windows_test::wide(work_path("red")).c_str());
  EXPECT_FALSE(RemoveDirectoryW(windows_test::wide(made[0]).c_str()));
  EXPECT_EQ(hidden_entries("."), made);
  work_dir_remove();
  EXPECT_TRUE(hidden_entries(".").empty());
}

TEST(WorkDirectoryWindows, WhatDeadRunsLeftIsSwept) {
  ScratchDir dir;
  leave_dead_run();
  // Not ours: a longer name, and a directory that holds a directory.
  write_file(".zorvex-Dead03x", {7});
  ASSERT_TRUE(CreateDirectoryW(L".zorvex-Dead04", nullptr));
  ASSERT_TRUE(CreateDirectoryW(L".zorvex-Dead04\\inner", nullptr));
  ASSERT_EQ(work_dir_create(), 1);
  std::vector<std::string> left = hidden_entries(".");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[0] == ".zorvex-Dead04" || left[1] == ".zorvex-Dead04");
  EXPECT_NE(attributes(".zorvex-Dead03x"), INVALID_FILE_ATTRIBUTES);
  work_dir_remove();
  EXPECT_EQ(hidden_entries("."), std::vector<std::string>{".zorvex-Dead04"});
}

TEST(WorkDirectoryWindows, ALiveRunsEntriesAreNeverSwept) {
  ScratchDir dir;
  // Another run's entries, held as that run holds them (the sharing rules
  // are the same between two handles of one process as of two).
  HiddenEntry directory, file;
  ASSERT_TRUE(make_hidden_directory("", &directory));
  ASSERT_TRUE(make_hidden_file("", &file));
  EXPECT_TRUE(attributes(file.name) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_EQ(work_dir_create(), 1);
  EXPECT_EQ(hidden_entries(".").size(), 3u);
  work_dir_remove();
  EXPECT_EQ(hidden_entries(".").size(), 2u);
  CloseHandle(directory.handle);
  CloseHandle(file.handle);
  // Let go of, they are what a dead run leaves.
  remove_leftovers("");
  EXPECT_TRUE(hidden_entries(".").empty());
}

TEST(StagingWindows, TheAnimationReplacesTheEarlierOneOnlyWhenFinished) {
  ScratchDir dir;
  write_file("FUN.FLI", EARLIER);
  const std::vector<uint8_t> finished = {'\n', 0, '\n', 0x1A, '\r', '\n'};
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "discarded");
    const FileHandle handle = staging_create("fun.fli");
    ASSERT_GT(handle, 0);
    const std::vector<std::string> made = hidden_entries(".");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(attributes(made[0]) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(file_transfer(handle, const_cast<uint8_t*>(finished.data()), finished.size(), FILE_WRITE),
              finished.size());
    file_close(handle);
    EXPECT_EQ(read_file("FUN.FLI"), EARLIER);
    if (commit) {
      EXPECT_EQ(staging_commit(), 1);
    } else {
      staging_discard();
    }
    // Binary: every byte as written, no CR before an LF.
    EXPECT_EQ(read_file("FUN.FLI"), commit ? finished : EARLIER);
    EXPECT_TRUE(hidden_entries(".").empty());
  }
  // The finished file is no longer hidden: it has the target's attributes.
  EXPECT_FALSE(attributes("FUN.FLI") & FILE_ATTRIBUTE_HIDDEN);
}

TEST(StagingWindows, AnOutputThatAnotherProgramHoldsOpenStaysWhole) {
  ScratchDir dir;
  write_file("FUN.FLI", EARLIER);
  // As a player holds the file it shows: others may read it, nothing more.
  HANDLE player = CreateFileW(L"FUN.FLI", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(player, INVALID_HANDLE_VALUE);
  const FileHandle handle = staging_create("FUN.FLI");
  ASSERT_GT(handle, 0);
  uint8_t bytes[] = {9, 9, 9};
  file_transfer(handle, bytes, sizeof bytes, FILE_WRITE);
  file_close(handle);
  EXPECT_EQ(staging_commit(), 0);
  EXPECT_EQ(staging_commit_problem(), "Another program has FUN.FLI open; the earlier file is kept as it was.");
  CloseHandle(player);
  EXPECT_EQ(read_file("FUN.FLI"), EARLIER);
  EXPECT_TRUE(hidden_entries(".").empty());
}

TEST(StagingWindows, ARunWhoseOutputAnotherProcessHoldsSaysSo) {
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  write_file("FUN.FLI", EARLIER);
  HANDLE player = CreateFileW(L"FUN.FLI", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(player, INVALID_HANDLE_VALUE);
  const test_support::RunResult result = test_support::run_zorvex({"2", "bly", "fun"});
  CloseHandle(player);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("Sorry, ZORVEX can't create:\nFUN.FLI\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Another program has FUN.FLI open; the earlier file is kept as it was.\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(read_file("FUN.FLI"), EARLIER);
  EXPECT_TRUE(hidden_entries(".").empty());
}

TEST(StagingWindows, AReadOnlyOutputStaysAndSaysWhy) {
  ScratchDir dir;
  write_file("FUN.FLI", EARLIER);
  ASSERT_TRUE(SetFileAttributesW(L"FUN.FLI", FILE_ATTRIBUTE_READONLY));
  const FileHandle handle = staging_create("FUN.FLI");
  ASSERT_GT(handle, 0);
  file_close(handle);
  EXPECT_EQ(staging_commit(), 0);
  EXPECT_EQ(staging_commit_problem(), "FUN.FLI is read-only; the earlier file is kept as it was.");
  EXPECT_EQ(read_file("FUN.FLI"), EARLIER);
  EXPECT_TRUE(hidden_entries(".").empty());
  SetFileAttributesW(L"FUN.FLI", FILE_ATTRIBUTE_NORMAL);
}

TEST(StagingWindows, DevicesAndDirectoriesAreNoTargets) {
  ScratchDir dir;
  ASSERT_TRUE(CreateDirectoryW(L"DIR.FLI", nullptr));
  for (const char* target : {"NUL", "nul.fli", "CON.FLI", "COM1.FLI", "aux.fli", "LPT1", "DIR.FLI", "fun.fli.",
                             "fun.fli:stream", "\\\\.\\NUL"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(staging_target_replaceable(target), 0);
  }
  for (const char* target : {"NEW.FLI", "sub\\..\\NEW.FLI", "CONSOLE.FLI", "COM10.FLI"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(staging_target_replaceable(target), 1);
  }
}

}  // namespace
