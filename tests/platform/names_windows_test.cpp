// Names on Windows: every name is UTF-8 inside the program and reaches the
// system whole (arguments, list lines, palette and output names); a path of
// 4,000 bytes works (where the host takes it); a name that is a device
// never opens it; and a name opens the file it spells, whatever its case,
// never another.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_layer.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/wide_names_windows.h"
#include "platform/windows_test_support.h"
#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_zorvex;
using test_support::RunResult;
using test_support::ScratchDir;
using test_support::write_file;
using windows_test::rename_to;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The animation of BLY0001.TGA and BLY0002.TGA made with plain names.
std::vector<uint8_t> plain_animation() {
  const RunResult plain = run_zorvex({"2", "bly", "plain"});
  EXPECT_EQ(plain.status, 0) << plain.out;
  return read_file("PLAIN.FLI");
}

TEST(NamesWindows, UnicodeNamesInEveryForm) {
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  const std::vector<uint8_t> expected = plain_animation();
  // The names built are in capitals of every letter: "über" is built as "ÜBER".
  rename_to("BLY0001.TGA", "über0001.tga");
  rename_to("BLY0002.TGA", "über0002.tga");
  const RunResult numbered = run_zorvex({"2", "über", "Ωmega"});
  ASSERT_EQ(numbered.status, 0) << numbered.out;
  EXPECT_TRUE(contains(numbered.out, "Velloscope file ΩMEGA.FLI successfully created.")) << numbered.out;
  EXPECT_EQ(windows_test::read_named("ΩMEGA.FLI"), expected);

  rename_to("über0001.tga", "кадр один.tga");
  rename_to("über0002.tga", "カット2.tga");
  const std::string lines = "кадр один.tga\r\nカット2.tga\r\n";
  ASSERT_EQ(write_whole_file("список.txt", lines.data(), static_cast<uint32_t>(lines.size())), 1);
  const RunResult listed = run_zorvex({"@список.txt", "日本語"});
  ASSERT_EQ(listed.status, 0) << listed.out;
  EXPECT_EQ(windows_test::read_named("日本語.FLI"), expected);

  // A palette file of that name: the same animation as with a plain name.
  std::vector<uint8_t> palette(768);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
  write_file("PLAIN.COL", palette);
  rename_to("PLAIN.COL", "палитра.col");
  const RunResult coloured = run_zorvex({"@список.txt", "färg", "/Pпалитра"});
  ASSERT_EQ(coloured.status, 0) << coloured.out;
  write_file("PLAIN.COL", palette);
  ASSERT_EQ(run_zorvex({"@список.txt", "plain2", "/Pplain"}).status, 0);
  EXPECT_TRUE(contains(coloured.out, "Velloscope file FÄRG.FLI successfully created.")) << coloured.out;
  EXPECT_EQ(windows_test::read_named("FÄRG.FLI"), read_file("PLAIN2.FLI"));
}

// The longest name the host takes, its final NUL left out: Windows' own
// limit, or under wine the Unix one, which wine reaches through the
// prefix's link to the drive (PREFIX/dosdevices/c:/...), and the prefix
// lies in the checkout, whose path may be of any length.
std::size_t host_bytes_left(const std::string& full_name) {
  const auto wine_version = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
  if (!wine_version) return 32767 - full_name.size();
  std::string prefix;
  if (const char* set = std::getenv("WINEPREFIX"); set && *set) {
    prefix = set;
  } else if (const char* home = std::getenv("HOME")) {
    prefix = std::string(home) + "/.wine";
  }
  const std::size_t host_name = prefix.size() + std::strlen("/dosdevices/") + full_name.size();
  return host_name < 4095 ? 4095 - host_name : 0;
}

// A path of 4,000 bytes from the current directory (shorter only where the
// host takes no more, the whole name measured from where it really lies):
// directories of 200 characters, far beyond the 260 of Windows' plain paths.
TEST(NamesWindows, APathOfThousandsOfBytes) {
  ScratchDir dir;
  const std::size_t left = host_bytes_left(std::filesystem::current_path().string() + "\\");
  const std::size_t length = std::min<std::size_t>(4000, left);
  ASSERT_GE(length, 1000u) << "the scratch folder lies too deep on the host: " << left << " bytes left";
  windows_test::write_pictures("BLY", 2, 64, 40);
  const std::vector<uint8_t> expected = plain_animation();
  std::string deep;
  while (deep.size() + 200 < length - 4) {
    deep += std::string(199, static_cast<char>('a' + deep.size() / 200)) + "\\";
    ASSERT_TRUE(CreateDirectoryW(system_path(deep).c_str(), nullptr)) << deep.size();
  }
  const std::string picture = deep + std::string(length - deep.size() - 4, 'p') + ".tga";
  ASSERT_EQ(picture.size(), length);
  ASSERT_TRUE(MoveFileW(system_path("BLY0001.TGA").c_str(), system_path(picture).c_str())) << GetLastError();
  const std::string list = picture + "\nBLY0002.TGA\n";
  ASSERT_EQ(write_whole_file("long.txt", list.data(), static_cast<uint32_t>(list.size())), 1);
  const std::string output = deep + "OUT.FLI";
  const RunResult result = run_zorvex({"@long.txt", output});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(windows_test::read_named(output), expected);
}

TEST(NamesWindows, DeviceNamesNeverOpenTheDevice) {
  for (const char* device : {"CON", "con", "NUL", "nul.txt", "aux.png", "AUX .tga", "PRN", "COM1", "com9.tga", "LPT1",
                             "lpt0.fli", "COM\xC2\xB9", "CONIN$", "conout$.txt", "clock$"}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(is_device_name(device));
    EXPECT_TRUE(system_path(device).empty());
    EXPECT_TRUE(system_path(std::string("some\\dir\\") + device).empty());
  }
  for (const char* name : {"CONSOLE", "NULL.TGA", "COM10", "LPT", "xcon", "aux_1.png", "COM"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_device_name(name));
    EXPECT_FALSE(system_path(name).empty());
  }

  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  const std::string lines = "BLY0001.TGA\nCON\nNUL\naux.png\nCOM1\nlpt1.tga\nBLY0002.TGA\n";
  ASSERT_EQ(write_whole_file("list.txt", lines.data(), static_cast<uint32_t>(lines.size())), 1);
  const RunResult listed = run_zorvex({"@list.txt", "fun"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  for (const char* device : {"CON", "NUL", "aux.png", "COM1", "lpt1.tga"})
    EXPECT_TRUE(contains(listed.out, std::string("Skipped: ") + device + " (does not open)\n")) << listed.out;

  const RunResult output = run_zorvex({"2", "bly", "nul"});
  EXPECT_EQ(output.status, 2);
  EXPECT_TRUE(contains(output.out, "Outfile specification error: NUL.FLI is not a file.")) << output.out;
  const RunResult palette = run_zorvex({"2", "bly", "fun", "/Pcon"});
  EXPECT_EQ(palette.status, 1);
  EXPECT_TRUE(contains(palette.out, "Can't open user-defined palette file")) << palette.out;
  const RunResult list = run_zorvex({"@con", "fun"});
  EXPECT_EQ(list.status, 2);
  EXPECT_TRUE(contains(list.out, "Can't open image list file")) << list.out;
  // A video is looked at before libavformat opens it (whose libraries
  // need not be beside the test's zorvex.exe).
  const EntryStatus video = entry_status("aux.mp4");
  EXPECT_EQ(video.kind, EntryKind::none);
  EXPECT_EQ(video.problem, "the name of a device, not of a file");
}

// Found whatever its case, but a name Windows would quietly read as
// another (a trailing dot or space, a wildcard, a stream) opens nothing.
TEST(NamesWindows, ANameOpensTheFileItSpellsOnly) {
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  rename_to("BLY0001.TGA", "bly0001.tga");
  for (const char* other : {"BLY0002.TGA.", "BLY0002.TGA ", "BLY000?.TGA", "BLY*.TGA", "BLY0002.TGA:x", "BLY0002.TGA::$DATA"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(file_open(other, 0), 0);
    EXPECT_EQ(open_named_stream(other, "rb"), nullptr);
    EXPECT_EQ(entry_status(other).kind, EntryKind::none);
    EXPECT_EQ(entry_status(other).problem, "No such file or directory");
  }
  const RunResult numbered = run_zorvex({"2", "Bly", "fun"});
  EXPECT_EQ(numbered.status, 0) << numbered.out;
  const std::string lines = "BLY0001.TGA\nBLY0002.TGA.\nbly000?.tga\nbly0002.tga\n";
  ASSERT_EQ(write_whole_file("list.txt", lines.data(), static_cast<uint32_t>(lines.size())), 1);
  const RunResult listed = run_zorvex({"@list.txt", "two"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_TRUE(contains(listed.out, "Skipped: BLY0002.TGA. (does not open)\n")) << listed.out;
  EXPECT_TRUE(contains(listed.out, "Skipped: bly000?.tga (does not open)\n")) << listed.out;
  EXPECT_EQ(read_file("TWO.FLI"), read_file("FUN.FLI"));
}

TEST(NamesWindows, DriveLettersUncPathsAndEitherSeparator) {
  EXPECT_EQ(system_path("C:\\shots\\bly0001.tga"), L"\\\\?\\C:\\shots\\bly0001.tga");
  EXPECT_EQ(system_path("C:/shots/old/../bly0001.tga"), L"\\\\?\\C:\\shots\\bly0001.tga");
  EXPECT_EQ(system_path("\\\\server\\share\\shots\\bly0001.tga"), L"\\\\?\\UNC\\server\\share\\shots\\bly0001.tga");
  EXPECT_EQ(system_path("//server/share/bly0001.tga"), L"\\\\?\\UNC\\server\\share\\bly0001.tga");
  EXPECT_EQ(system_path("\\\\?\\C:\\bly0001.tga"), L"\\\\?\\C:\\bly0001.tga");
  for (const char* device : {"\\\\.\\PhysicalDrive0", "//./COM1", "\\\\?\\GLOBALROOT\\Device\\Null"}) {
    SCOPED_TRACE(device);
    EXPECT_TRUE(system_path(device).empty());
  }
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  const std::vector<uint8_t> expected = plain_animation();
  // The scratch directory's full name starts with its drive letter.
  const std::string here = std::filesystem::current_path().string();
  ASSERT_EQ(here[1], ':') << here;
  const RunResult result = run_zorvex({"2", here + "\\bly", here + "/sub/../fun"});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(read_file("FUN.FLI"), expected);
}

// A file of a UTF-8 name, made through the system's wide names.
void make_named(const std::string& name) {
  HANDLE file = CreateFileW(windows_test::wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << ": " << GetLastError();
  CloseHandle(file);
}

// Windows compares capitals, and "ß" has none: "STRAẞE" (a capital sharp
// s) missed "straße" though Linux found it. A name not there is matched
// component by component, in every form of path; one there stays as given.
TEST(NamesWindows, ANameNotThereIsMatchedInAnyCaseOfAnyLetter) {
  ScratchDir dir;
  const std::string here = std::filesystem::current_path().string();
  ASSERT_TRUE(CreateDirectoryW(L"uni", nullptr));
  ASSERT_TRUE(CreateDirectoryW(windows_test::wide("straße").c_str(), nullptr));
  make_named("uni\\straße.tga");
  make_named("BLY0001.TGA");
  // (the name as given, the name resolved)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"STRAẞE", "straße"},
      {"uni\\STRAẞE.TGA", "uni\\straße.tga"},
      {"UNI/STRAẞE.TGA", "UNI/straße.tga"},
      {"./uni//STRAẞE.TGA", "./uni//straße.tga"},
      {"STRAẞE\\..\\uni\\STRAẞE.TGA", "straße\\..\\uni\\straße.tga"},
      {here + "\\uni\\STRAẞE.TGA", here + "\\uni\\straße.tga"},
      {"\\\\?\\" + here + "\\uni\\STRAẞE.TGA", "\\\\?\\" + here + "\\uni\\straße.tga"},
      // The animation to be made: its folder matched, its own name kept.
      {"STRAẞE\\NEU.FLI", "straße\\NEU.FLI"},
      // There as given, in the system's own matching of case.
      {"bly0001.tga", "bly0001.tga"},
      {"Uni\\straße.TGA", "Uni\\straße.TGA"},
      // Not there in any case, or no file's name.
      {"missing\\STRAẞE.TGA", "missing\\STRAẞE.TGA"},
      {"STRAẞE.TGA", "STRAẞE.TGA"},
      {"uni\\CON", "uni\\CON"},
      {"uni\\STRAẞE.TGA.", "uni\\STRAẞE.TGA."},
      {"uni\\STRAẞE.*", "uni\\STRAẞE.*"},
  };
  for (const auto& [given, resolved] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(resolve_name(given), resolved);
  }
  EXPECT_EQ(entry_status(resolve_name("UNI\\STRAẞE.TGA")).kind, EntryKind::regular);
}

// Where two entries match, the first in the byte order of their UTF-8 is
// taken, as on Linux. A sharp s and a Kelvin sign have no capital the
// system would take for their other forms, so it holds the two names
// apart and matches the line with neither.
TEST(NamesWindows, OfTwoMatchesTheFirstInByteOrder) {
  ScratchDir dir;
  const std::string kelvin = "\xE2\x84\xAA";
  make_named("ẞk.tga");
  make_named("ß" + kelvin + ".tga");
  ASSERT_EQ(windows_test::entries(".").size(), 2u);
  const std::string line = "ẞ" + kelvin + ".TGA";
  ASSERT_EQ(windows_test::attributes(line), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(resolve_name(line), "ß" + kelvin + ".tga");
  EXPECT_EQ(resolve_name("ẞK.TGA"), "ẞK.TGA") << "the system's own match stands";
}

TEST(NamesWindows, OutputIsTheSameTextAsOnLinux) {
  ScratchDir dir;
  windows_test::write_pictures("BLY", 2, 64, 40);
  const RunResult result = run_zorvex({"2", "bly", "fun"});
  ASSERT_EQ(result.status, 0);
  EXPECT_FALSE(contains(result.out, "\r")) << "LF line ends, as on Linux";
  EXPECT_TRUE(contains(result.out, "\nVelloscope file FUN.FLI successfully created.\n"));
}

}  // namespace
