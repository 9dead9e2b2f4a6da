// The pieces of the command line that stand on their own: names, numbers
// and the list file's lines.
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

// A dot counts as an extension only after the last backslash and only when short: "fun.f" stays as
// it is, while "a.b\fun" and "movie.long" both gain .FLI. An empty default adds nothing, not even
// a dot. An empty name answers -2 and a drive letter -1.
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
    // The name is compared only on success, so the last column of the -1 and -2 rows pins nothing
    // down.
    if (c.result == 1) {
      EXPECT_EQ(text, c.name) << c.argument;
    }
  }
}

// The minus may stand before or after the digits, but only once, so "5-" is -5 and "--5" is
// refused. Empty text counts as 0, and a line end after the digits is ignored though a leading
// space is not. Values must fit 16 bits: 32767 passes and 32768 does not, and the longer numbers
// show that overflow is refused rather than wrapped.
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
    // No row expects 1234, so an accepted text that left the output unwritten would fail the
    // comparison below.
    int16_t value = 1234;
    EXPECT_EQ(parse_signed_decimal(c.text, &value), c.result) << '"' << c.text << '"';
    if (c.result == 1) {
      EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    }
  }
}

// The names of the list, in order, and what ended the reading.
struct ListRead {
  std::vector<std::string> names;
  // The first result other than 1: 0 at the end of the list, or LIST_LINE_TOO_LONG.
  int end;
  // Counts blank lines as well, so it matches what an editor shows. After a line that is too long
  // it is the number of that line.
  int32_t line_number;
};

ListRead read_list(const std::string& text) {
  test_support::ScratchDir dir;
  // The text goes through as raw bytes with its full length, because the UTF-16 lists contain zero
  // bytes.
  test_support::write_file("list.txt", std::vector<uint8_t>(text.begin(), text.end()));
  std::FILE* list = std::fopen("list.txt", "r");
  // An ASSERT cannot be used here: it returns without a value, and this function returns a
  // ListRead.
  EXPECT_NE(list, nullptr);
  ListRead read{{}, 0, 0};
  std::string name;
  // One stream and one line counter serve the whole list, carried from call to call. The FILE
  // stays with this function, which closes it below.
  ListStream stream(list);
  while ((read.end = read_list_line(&stream, &name, &read.line_number)) == 1) read.names.push_back(name);
  std::fclose(list);
  return read;
}

TEST(ReadListLine, TrimsLineEndsAndSpacesAndSkipsBlankLines) {
  // Six lines, of which the second is empty and the third only spaces: neither gives a name, but
  // both are counted. Leading and inner spaces belong to a name, and the last line needs no line
  // end.
  ListRead read = read_list("first.tga\r\n\n   \r\n  lead.tga  \r\nin side.tga \nlast.tga");
  EXPECT_EQ(read.names, (std::vector<std::string>{"first.tga", "  lead.tga", "in side.tga", "last.tga"}));
  EXPECT_EQ(read.end, 0);
  EXPECT_EQ(read.line_number, 6);
}

TEST(ReadListLine, ALineIsOneNameUpToThePathLimit) {
  const std::string longest(MAX_LIST_NAME, 'x');
  // Built by appending: g++ 12 warns falsely (-Wrestrict) on "/" + string.
  std::string path(1, '/');
  // 1 + 98 + 9 makes a path of 108 characters.
  path.append(98, 'p').append("/shot.tga");
  struct Case {
    std::string text;
    std::vector<std::string> names;
    int end;
    int32_t line_number;
  };
  // Spaces are dropped only if nothing follows them. With MAX_LIST_NAME - 1 letters, two spaces
  // and a "y", the spaces count and the line is too long, whereas 300 spaces before a line end do
  // no harm. A line that is too long ends the reading: "b" is never returned, and the names before
  // it are kept.
  const Case cases[] = {
      {path + "\n", {path}, 0, 1},
      {std::string(70, 'x') + "\nlast", {std::string(70, 'x'), "last"}, 0, 2},
      {longest + "\n", {longest}, 0, 1},
      // Spaces past the limit are no part of the name.
      {longest + std::string(300, ' ') + "\r\nnext", {longest, "next"}, 0, 2},
      {"a\n\n" + longest + "y\nb\n", {"a"}, LIST_LINE_TOO_LONG, 3},
      {std::string(MAX_LIST_NAME - 1, 'x') + "  y", {}, LIST_LINE_TOO_LONG, 1},
      {std::string(100000, 'z'), {}, LIST_LINE_TOO_LONG, 1},
  };
  for (const Case& c : cases) {
    ListRead read = read_list(c.text);
    EXPECT_EQ(read.names, c.names) << c.text.substr(0, 40);
    EXPECT_EQ(read.end, c.end) << c.text.substr(0, 40);
    EXPECT_EQ(read.line_number, c.line_number) << c.text.substr(0, 40);
  }
}

// The list as each tool writes it: the same names, the same line numbers.
std::string utf16(const std::u16string& text, bool little_endian) {
  // The mark is U+FEFF in the byte order of the text that follows.
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    // For 'a' (0x0061) this gives 61 00 in little endian and 00 61 in big endian. Units are
    // written one by one without pairing surrogates, so broken text can be built too.
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(ReadListLine, MarkedUtf8AndUtf16ListsGiveTheirNamesAsUtf8) {
  const std::vector<std::string> names = {"seq\\bly0001.tga", "Z\xC3\xB6rvex \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.png",
                                          "\xF0\x9F\x8E\xAC clip 3.tga"};
  // The same names as above. The clip's first letter lies beyond 16 bits and takes two units, D83C
  // DFAC, which must come out as the four bytes F0 9F 8E AC.
  const std::u16string lines = u"seq\\bly0001.tga\r\n\r\nZ\u00F6rvex \u30C6\u30B9\u30C8.png  \r\n\U0001F3AC clip 3.tga\r\n";
  struct Case {
    const char* writer;
    std::string bytes;
  };
  const Case cases[] = {
      {"no mark", "seq\\bly0001.tga\r\n\r\n" + names[1] + "  \r\n" + names[2] + "\r\n"},
      {"UTF-8 with a mark", "\xEF\xBB\xBFseq\\bly0001.tga\r\n\r\n" + names[1] + "  \r\n" + names[2] + "\r\n"},
      {"UTF-16 LE with a mark", utf16(lines, true)},
      {"UTF-16 BE with a mark", utf16(lines, false)},
  };
  for (const Case& c : cases) {
    ListRead read = read_list(c.bytes);
    EXPECT_EQ(read.names, names) << c.writer;
    EXPECT_EQ(read.end, 0) << c.writer;
    EXPECT_EQ(read.line_number, 4) << c.writer;
  }
}

TEST(ReadListLine, WhatOnlyLooksLikeAMarkIsKept) {
  struct Case {
    std::string bytes;
    std::vector<std::string> names;
  };
  // Bytes read while looking for a mark must come back as part of the name when the mark is
  // incomplete. A list that is nothing but a mark is empty. Literals are split before "a" and "b"
  // because those letters would otherwise extend the hex escape.
  const Case cases[] = {
      {"\xEF\xBB" "a.tga\n", {"\xEF\xBB" "a.tga"}},
      {"\xEF", {"\xEF"}},
      {"\xFF" "a.tga\n", {"\xFF" "a.tga"}},
      {"\xFE\xFE\n", {"\xFE\xFE"}},
      {"\xEF\xBB\xBF", {}},
      {"\xFF\xFE", {}},
      // Only the first bytes of the file are a mark.
      {"a.tga\n\xEF\xBB\xBF" "b.tga\n", {"a.tga", "\xEF\xBB\xBF" "b.tga"}},
  };
  for (const Case& c : cases) {
    ListRead read = read_list(c.bytes);
    EXPECT_EQ(read.names, c.names) << c.bytes;
    EXPECT_EQ(read.end, 0) << c.bytes;
  }
}

TEST(ReadListLine, BrokenUtf16ReadsAsReplacementLetters) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  // Each broken unit becomes one U+FFFD and reading goes on. The unit after a lone high surrogate
  // is not swallowed: "b" survives, and a line end still ends its line. A single byte left at the
  // end becomes a name of its own.
  const Case cases[] = {
      {"a high surrogate alone", utf16(u"a\xD83C" u"b\n", true), {"a" + replacement + "b"}},
      {"a low surrogate alone", utf16(u"a\xDF00\n", false), {"a" + replacement}},
      {"a high surrogate at the end", utf16(u"a\xD83C", true), {"a" + replacement}},
      {"a high surrogate before a line end", utf16(u"a\xD83C\nb\n", true), {"a" + replacement, "b"}},
      {"an odd last byte", utf16(u"ab\n", true) + "c", {"ab", replacement}},
  };
  for (const Case& c : cases) {
    ListRead read = read_list(c.bytes);
    EXPECT_EQ(read.names, c.names) << c.what;
    EXPECT_EQ(read.end, 0) << c.what;
  }
}

TEST(ReadListLine, Utf16LinesHaveTheLimitOfTheirUtf8Names) {
  // 2,047 letters of two UTF-8 bytes: 4,094 bytes, one under the limit.
  const std::u16string fits(2047, u'\u00E9');
  // The second line has 2,048 letters, which is 4,096 bytes of UTF-8 and one over the limit.
  // Counting letters instead of bytes would let it pass.
  ListRead read = read_list(utf16(fits + u"\r\n" + fits + u"\u00E9\r\n", true));
  // Stops the test here if there is no name, since the next line indexes the first one.
  ASSERT_EQ(read.names.size(), 1u);
  EXPECT_EQ(read.names[0].size(), 4094u);
  EXPECT_EQ(read.end, LIST_LINE_TOO_LONG);
  EXPECT_EQ(read.line_number, 2);
}

TEST(MakeFileName, CapitalsOfEveryLetterWhateverTheLocale) {
  struct Case {
    const char* argument;
    const char* extension;
    const char* name;
  };
  // Capitals may change the lead byte too: D1 82 becomes D0 A2. A stray byte leaves its neighbours
  // alone, so the "b" after a lone C3 is still raised. \x63, \x64, \x43 and \x44 are plain c, d, C
  // and D, spelled so that they do not run into the escape before them.
  const Case cases[] = {
      {"\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.flc", ".FLI",
       "\xC3\x9CN\xC3\x8F\x43\xC3\x96\x44\xC3\x89 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.FLC"},
      {"\xCE\xA9mega", ".FLI", "\xCE\xA9MEGA.FLI"},
      {"\xD0\xBF\xD0\xB0\xD0\xBB\xD0\xB8\xD1\x82\xD1\x80\xD0\xB0", ".COL",
       "\xD0\x9F\xD0\x90\xD0\x9B\xD0\x98\xD0\xA2\xD0\xA0\xD0\x90.COL"},
      // No one-letter capital: kept. Bytes of no UTF-8 letter: kept.
      {"stra\xC3\x9F" "e", ".FLI", "STRA\xC3\x9F" "E.FLI"},
      {"z\xF6rvex", ".FLI", "Z\xF6RVEX.FLI"},
      {"a\xC3" "b", ".FLI", "A\xC3" "B.FLI"},
  };
  for (const Case& c : cases) {
    std::string text = c.argument;
    EXPECT_EQ(make_file_name(text, c.extension), 1) << c.argument;
    EXPECT_EQ(text, c.name) << c.argument;
  }
}

TEST(FliSpeedForDelay, NearestWholeSeventiethAtLeastOne) {
  // The speed is milliseconds * 70 / 1000, rounded: 21 gives 1.47 and so 1, 22 gives 1.54 and so
  // 2, and the half in 50 (3.5) goes up to 4. 1 and 7 would round to 0 and are raised to 1.
  const std::pair<int32_t, int> cases[] = {{1, 1},  {7, 1},   {8, 1},     {21, 1},   {22, 2},
                                           {50, 4}, {71, 5},  {1000, 70}, {65535, 4587}};
  for (auto [milliseconds, speed] : cases) EXPECT_EQ(fli_speed_for_delay(milliseconds), speed) << milliseconds;
}

// Help and the version are answered before anything else is looked at; any
// other first argument (a clip's name that merely looks like a flag) asks for
// a run.
TEST(AnswerHelpOrVersion, AnswersOnlyItsOwnWordsWithinEightyColumns) {
  struct Case {
    std::vector<std::string> arguments;
    int answer;
    const char* says;   // a line of the answer
  };
  // Only the first argument decides, and it must match exactly, including case. Words after it do
  // not matter, and -1 means that no answer was given.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: ZORVEX <Frames> <infile> <outfile> [/option /option...]"},
      {{"-h"}, 0, "   or: ZORVEX [/option...] <video clip> [/option...]"},
      {{"/?"}, 0, "              /V       -- Use VGA display when compiling"},
      {{"--help", "27", "bly", "fun"}, 0, "Options:      /D       -- Dither image"},
      {{"--version"}, 0, "ZORVEX 1.0"},
      {{"--version"}, 0, "Copyright (c) 2026 the ZORVEX authors"},
      {{}, -1, nullptr},
      {{"--HELP"}, -1, nullptr},
      {{"-help"}, -1, nullptr},
      {{"/h"}, -1, nullptr},
      {{"27", "--help"}, -1, nullptr},
      {{"intro.mp4", "--version"}, -1, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"zorvex"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> pointers;
    // Pointers are taken only after the last insert, since a growing vector moves its strings and
    // would leave them dangling.
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    // As in main's argv, a null follows the last argument and is not counted in the size passed.
    pointers.push_back(nullptr);
    testing::internal::CaptureStdout();
    const int answer = answer_help_or_version(static_cast<int>(arguments.size()), pointers.data());
    // The capture ends before the first check, so that failure messages are not caught in it.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string label = arguments.size() > 1 ? arguments[1] : "(none)";
    EXPECT_EQ(answer, c.answer) << label;
    if (!c.says) {
      EXPECT_EQ(out, "") << label;
      continue;
    }
    // The line ends on both sides make this match a whole line, and the one put in front of the
    // output lets its first line match too.
    EXPECT_NE(("\n" + out).find(std::string("\n") + c.says + "\n"), std::string::npos) << label << "\n" << out;
    std::size_t start = 0;
    while (start < out.size()) {
      const std::size_t end = out.find('\n', start);
      // Must stop the test: with npos, end + 1 wraps to 0 and the loop would start over forever.
      ASSERT_NE(end, std::string::npos) << label << ": the last line has no line end";
      EXPECT_LE(end - start, 79u) << label << ": " << out.substr(start, end - start);
      start = end + 1;
    }
  }
}

}  // namespace
