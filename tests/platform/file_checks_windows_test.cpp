// What a run looks at before its work on Windows: the file a name leads
// to (the volume and the file index, whatever the name's case, detour or
// link), a picture or palette that another program holds for itself
// alone, and an earlier animation that is read-only.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/file_identity.h"
#include "platform/named_files.h"
#include "platform/staging.h"
#include "platform/windows_test_support.h"
#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_zorvex;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;

const std::vector<uint8_t> EARLIER = {13, 0, 0, 0, 0x11, 0xAF, 'e', 'a', 'r', 'l', 'i', 'e', 'r'};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Held as a program that lets no one else in holds it.
HANDLE hold_alone(const std::string& name) {
  return CreateFileW(windows_test::wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FileIdentityWindows, OneFileWhateverItsName) {
  ScratchDir dir;
  write_file("Shot.tga", {1, 2, 3});
  write_file("copy.tga", {1, 2, 3});
  ASSERT_TRUE(CreateDirectoryW(L"sub", nullptr));
  ASSERT_TRUE(CreateHardLinkW(L"second.tga", L"Shot.tga", nullptr));
  const FileIdentity shot = file_identity("Shot.tga");
  ASSERT_TRUE(shot.known);
  for (const char* name : {"SHOT.TGA", "shot.tga", "sub\\..\\Shot.tga", ".\\sub/../SHOT.TGA", "second.tga"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(same_file(shot, file_identity(name)));
  }
  EXPECT_FALSE(same_file(shot, file_identity("copy.tga")));
  EXPECT_FALSE(same_file(shot, file_identity("sub")));
  EXPECT_FALSE(file_identity("missing.tga").known);
  EXPECT_FALSE(file_identity("nul").known);
  // Held for itself alone, a file still says which it is.
  HANDLE held = hold_alone("Shot.tga");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(same_file(shot, file_identity("shot.tga")));
  EXPECT_EQ(open_problem("Shot.tga"), "it is in use by another program");
  CloseHandle(held);
  EXPECT_EQ(open_problem("Shot.tga"), "");
  EXPECT_EQ(open_problem("missing.tga"), "No such file or directory");
}

// Numbered or listed, a picture held for another program alone ends the
// run before the work; a listed one used to be skipped, a frame short,
// with status 0. A line that names it in another case of any letter says so
// too ("STRAẞE" for "straße").
TEST(FileChecksWindows, APictureInUseIsNotMissing) {
  // (the command, the picture held, the name the run gives it)
  const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases = {
      {{"3", "seq\\bly", "fun"}, "seq\\BLY0002.TGA", "SEQ\\BLY0002.TGA"},
      {{"@list.txt", "fun"}, "seq\\BLY0002.TGA", "seq\\bly0002.tga"},
      {{"@list.txt", "fun"}, "seq\\straße.tga", "SEQ/STRAẞE.TGA"},
  };
  for (const auto& [command, held_name, said_name] : cases) {
    SCOPED_TRACE(said_name);
    ScratchDir dir;
    ASSERT_TRUE(CreateDirectoryW(L"seq", nullptr));
    windows_test::write_pictures("seq\\BLY", 3, 64, 40);
    windows_test::rename_to("seq\\BLY0003.TGA", "seq\\straße.tga");
    const std::string lines = "seq\\BLY0001.TGA\r\nmissing.tga\r\nseq\\bly0002.tga\r\nSEQ/STRAẞE.TGA\r\n";
    write_file("list.txt", std::vector<uint8_t>(lines.begin(), lines.end()));
    HANDLE held = hold_alone(held_name);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const RunResult result = run_zorvex(command);
    CloseHandle(held);
    EXPECT_EQ(result.status, 2);
    const std::string said = "\nSorry, ZORVEX can't read " + said_name + ": it is in use by another program.\n";
    EXPECT_TRUE(result.out.size() >= said.size() &&
                result.out.compare(result.out.size() - said.size(), said.size(), said) == 0)
        << result.out;
    EXPECT_FALSE(contains(result.out, "Processing frame")) << result.out;
    EXPECT_EQ(windows_test::attributes("FUN.FLI"), INVALID_FILE_ATTRIBUTES);
  }
}

TEST(FileChecksWindows, APaletteInUseIsNamedBeforeTheWork) {
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  write_file("GAME.COL", std::vector<uint8_t>(768, 7));
  HANDLE held = hold_alone("GAME.COL");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const RunResult result = run_zorvex({"2", "bly", "fun", "/Pgame"});
  CloseHandle(held);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.out, "Can't open user-defined palette file\nGAME.COL: it is in use by another program\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "Processing frame")) << result.out;
}

TEST(FileChecksWindows, AReadOnlyOutputIsToldBeforeTheWork) {
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  write_file("FUN.FLI", EARLIER);
  ASSERT_TRUE(SetFileAttributesW(L"FUN.FLI", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(staging_target_problem("fun.fli"), "fun.fli is read-only; the earlier file is kept as it was.");
  const RunResult result = run_zorvex({"2", "bly", "fun"});
  SetFileAttributesW(L"FUN.FLI", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.out, "Sorry, ZORVEX can't create:\nFUN.FLI\nFUN.FLI is read-only; the earlier file is "
                                   "kept as it was.\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "Processing frame")) << result.out;
  EXPECT_EQ(read_file("FUN.FLI"), EARLIER);
  EXPECT_TRUE(windows_test::hidden_entries(".").empty());
}

TEST(FileChecksWindows, WhatTheOutputsFolderSays) {
  ScratchDir dir;
  write_file("plain", {1});
  EXPECT_EQ(staging_target_problem("fun.fli"), "");
  EXPECT_EQ(staging_target_problem("nodir\\fun.fli"), "No such file or directory");
  EXPECT_EQ(staging_target_problem("plain\\fun.fli"), "Not a directory");
  EXPECT_EQ(staging_target_problem((std::string(252, 'l') + ".FLI").c_str()), "File name too long");
  EXPECT_EQ(staging_target_problem((std::string(251, 'l') + ".FLI").c_str()), "");
  // 255 UTF-16 units, not bytes: 200 two-byte letters are 200 units.
  std::string letters;
  for (int i = 0; i < 200; ++i) letters += "\xC3\xB6";
  EXPECT_EQ(staging_target_problem((letters + ".FLI").c_str()), "");
}

}  // namespace
