// The pieces of the command line that stand on their own: names, numbers
// and the list file's lines.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace {

TEST(MakeFileName, UpperCasesAndAddsTheDefaultExtensionUnlessOneIsThere) {
  struct Case {
    const char* argument;
    const char* extension;
    int result;
    const char* name;
  };
  const Case cases[] = {
      {"lesson", ".FLI", 1, "LESSON.FLI"},
      {"fun.f", ".FLI", 1, "FUN.F"},
      {"a.b\\fun", ".FLI", 1, "A.B\\FUN.FLI"},
      {"movie.long", ".FLI", 1, "MOVIE.LONG.FLI"},
      {"fun.col", ".COL", 1, "FUN.COL"},
      {"x", ".COL", 1, "X.COL"},
      {"bly", "", 1, "BLY"},
      {"", ".FLI", -2, ""},
      {"Z:FUN", ".FLI", -1, "Z:FUN"},
      {"D:FUN", ".FLI", -1, "D:FUN"},   // no drive letters exist here
  };
  for (const Case& c : cases) {
    std::string text = c.argument;
    EXPECT_EQ(make_file_name(text, c.extension), c.result) << c.argument;
    if (c.result == 1) {
      EXPECT_EQ(text, c.name) << c.argument;
    }
  }
}

TEST(ParseSignedDecimal, AcceptsDigitsAndOneMinusAnywhere) {
  struct Case {
    const char* text;
    int result;
    int value;
  };
  const Case cases[] = {
      {"27", 1, 27},      {"4000", 1, 4000},   {"0", 1, 0},         {"", 1, 0},
      {"-3", 1, -3},      {"5-", 1, -5},       {"32767", 1, 32767}, {"12\n", 1, 12},
      {"12a", -1, 0},     {"+5", -1, 0},       {"--5", -1, 0},      {"40000", -1, 0},
      {"100000", -1, 0},  {"32768", -1, 0},    {" 5", -1, 0},       {"99999999999999", -1, 0},
  };
  for (const Case& c : cases) {
    int16_t value = 1234;
    EXPECT_EQ(parse_signed_decimal(c.text, &value), c.result) << '"' << c.text << '"';
    if (c.result == 1) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

TEST(ReadListLine, TrimsLineEndsAndSpacesSkipsBlankLinesAndSplitsLongLines) {
  test_support::ScratchDir dir;
  std::string long_line(70, 'x');
  std::string text = "first.tga\r\n\n   \r\n  lead.tga  \r\n" + long_line + "\nlast.tga";
  test_support::write_file("list.txt", std::vector<uint8_t>(text.begin(), text.end()));
  std::FILE* list = std::fopen("list.txt", "r");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  std::string name;
  while (read_list_line(list, &name)) names.push_back(name);
  std::fclose(list);
  EXPECT_EQ(names, (std::vector<std::string>{"first.tga", "  lead.tga", std::string(65, 'x'),
                                             std::string(5, 'x'), "last.tga"}));
}

}  // namespace
