// The name rule: every existing path component is matched to a directory
// entry, the exact spelling first, else the first entry in byte order that
// matches it regardless of case (of ASCII letters first, then of any); a component that matches nothing is kept
// as given; "\" separates components as "/" does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/names.h"
#include "support/test_support.h"

using test_support::ScratchDir;
using test_support::write_file;

namespace {

struct NameCase {
  const char* what;
  std::vector<const char*> entries;   // files made first (a trailing "/" makes a directory)
  const char* name;                   // as the program builds it
  const char* resolved;
};

const NameCase NAME_CASES[] = {
    {"the exact spelling, though others differ only in case", {"bly0001.tga", "BLY0001.TGA", "Bly0001.tga"},
     "BLY0001.TGA", "BLY0001.TGA"},
    {"the exact lower-case spelling", {"bly0001.tga", "BLY0001.TGA"}, "bly0001.tga", "bly0001.tga"},
    {"no exact spelling: the first in byte order", {"bly0001.tga", "Bly0001.Tga", "bLY0001.TGA"},
     "BLY0001.TGA", "Bly0001.Tga"},
    {"two names that differ only in case, neither exact", {"fun.fli", "FUN.fli"}, "Fun.Fli", "FUN.fli"},
    {"a single match in another case", {"shots.txt"}, "SHOTS.TXT", "shots.txt"},
    {"nothing matches: kept as built", {"other.tga"}, "NEW.FLI", "NEW.FLI"},
    {"a backslash separates", {"sub/", "sub/pic.tga"}, "SUB\\PIC.TGA", "sub/pic.tga"},
    {"backslashes and slashes mixed, each directory matched", {"Day1/", "Day1/Shots/", "Day1/Shots/a.tga"},
     "DAY1\\SHOTS/A.TGA", "Day1/Shots/a.tga"},
    {"a directory chosen by the rule, the file then matched in it", {"dir/", "DIR/", "dir/x.tga", "DIR/X.TGA"},
     "Dir\\x.TGA", "DIR/X.TGA"},
    {"a new file in an existing directory keeps its own spelling", {"out/"}, "OUT\\FUN.FLI", "out/FUN.FLI"},
    {"repeated separators count as one", {"sub/", "sub/pic.tga"}, "SUB\\\\PIC.TGA", "sub/pic.tga"},
    {"a trailing separator still names a directory", {"sub/"}, "SUB\\", "sub/"},
    {"every letter's case, as on Windows", {"uni/", "uni/zörvex_テスト_3.png"}, "UNI/ZÖRVEX_テスト_3.PNG",
     "uni/zörvex_テスト_3.png"},
    {"Cyrillic and Greek", {"кадр/", "кадр/σοφία.tga"}, "КАДР\\ΣΟΦΊΑ.TGA", "кадр/σοφία.tga"},
    {"the first in byte order of the matches in other letters", {"zörvex.png", "Zörvex.png"}, "ZÖRVEX.PNG",
     "Zörvex.png"},
    // A name found before every letter was folded finds the same file.
    {"a match in ASCII letters before one in others", {"Zörvex.png", "zÖrvex.png"}, "ZÖRVEX.PNG", "zÖrvex.png"},
    {"a match in ASCII letters before a long s", {"as.tga", "Aſ.tga"}, "AS.TGA", "as.tga"},
    {"a Kelvin sign when nothing else matches", {"\u212Aelvin.tga"}, "KELVIN.TGA", "\u212Aelvin.tga"},
    {"bytes of no UTF-8 letter, ASCII case aside", {"z\xF6rvex.tga"}, "Z\xF6RVEX.TGA", "z\xF6rvex.tga"},
    {"bytes of no UTF-8 letter match no letter", {"z\xC3\xB6rvex.tga"}, "Z\xF6RVEX.TGA", "Z\xF6RVEX.TGA"},
    {"no folding of the Turkic dotless i", {"ıx.tga"}, "IX.TGA", "IX.TGA"},
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name << " (" << c.what << ")"; }

class NameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRule, ResolvesAsTheRuleSays) {
  const NameCase& c = GetParam();
  ScratchDir dir;
  for (const char* entry : c.entries) {
    std::string path = entry;
    if (path.back() == '/') {
      std::filesystem::create_directory(path);
    } else {
      write_file(path, {1, 2, 3});
    }
  }
  EXPECT_EQ(resolve_name(c.name), c.resolved) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, NameRule, ::testing::ValuesIn(NAME_CASES));

TEST(NameRuleAbsolute, AnAbsoluteNameIsMatchedFromTheRoot) {
  ScratchDir dir;
  std::filesystem::create_directory("Pics");
  write_file("Pics/BLY0001.TGA", {1});
  write_file("Pics/bly0001.tga", {2});
  EXPECT_EQ(resolve_name(dir.path() + "\\PICS\\Bly0001.Tga"), dir.path() + "/Pics/BLY0001.TGA");
}

}  // namespace
