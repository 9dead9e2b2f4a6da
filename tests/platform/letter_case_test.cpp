// Letters' case alike on every system: Unicode's simple folding for names
// compared regardless of case, its simple capitals for the names the
// program builds, ASCII as it always was, and bytes of no UTF-8 letter
// left as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/letter_case.h"
#include "platform/letter_case_table.h"

namespace {

std::string utf8_of(char32_t letter) {
  std::string text;
  append_utf8(text, letter);
  return text;
}

TEST(LetterCase, NamesMatchWhateverTheCaseOfAnyLetter) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"UNI/ZÖRVEX_テスト_3.PNG", "uni/zörvex_テスト_3.png", true},
      {"BLY0001.TGA", "bly0001.tga", true},
      {"ΣΟΦΊΑ", "σοφία", true},
      {"ΌΣΟΣ", "όσος", true},         // the final sigma folds as the other
      {"ПАЛИТРА.COL", "палитра.col", true},
      {"ẞ", "ß", true},
      {"\u212Aelvin", "kelvin", true},  // the Kelvin sign
      {"ǅ", "ǆ", true},               // a title-case letter
      {"𐐀", "𐐨", true},               // Deseret, four UTF-8 bytes
      {"STRASSE", "straße", false},     // one letter for one only
      {"İ", "i", false},               // the Turkic foldings depend on the language
      {"I", "ı", false},
      {"é", "e", false},
      {"ab", "abc", false},
      {"", "", true},
      // Bytes of no UTF-8 letter match the same bytes alone, ASCII case aside.
      {"Z\xF6RVEX", "z\xF6rvex", true},
      {"Z\xD6RVEX", "z\xF6rvex", false},
      {"z\xC3\xB6rvex", "z\xF6rvex", false},
      {"\xC3", "\xC3\xA9", false},
      {"\xC3\xC3\x89", "\xC3\xC3\xA9", true},
      {"\xC3\x96", "\xC3", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_ignoring_case(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_ignoring_case(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(LetterCase, CapitalsOfEveryLetterOtherBytesKept) {
  struct Case {
    const char* text;
    const char* capitals;
  };
  const Case cases[] = {
      {"Ünïcödé テスト.flc", "ÜNÏCÖDÉ テスト.FLC"},
      {"zörvex_テスト_3.png", "ZÖRVEX_テスト_3.PNG"},
      {"σοφία ς", "ΣΟΦΊΑ Σ"},
      {"straße", "STRAßE"},          // no one-letter capital
      {"ſ", "S"},                    // the long s
      {"ȿ", "Ȿ"},                    // two UTF-8 bytes become three
      {"𐐨", "𐐀"},
      {"ı", "ı"},                    // its capital I would find another name: kept
      {"ǆ", "Ǆ"},
      {"a\xF6" "b", "A\xF6" "B"},
      {"\xC0\xAF" "a", "\xC0\xAF" "A"},                   // an overlong "/"
      {"\xED\xA0\x80" "a", "\xED\xA0\x80" "A"},           // a surrogate
      {"\xF4\x90\x80\x80" "a", "\xF4\x90\x80\x80" "A"},   // past U+10FFFF
      {"é\xE3\x83", "É\xE3\x83"},                         // a letter cut short
      {"\xE3\x83" "é", "\xE3\x83" "É"},
  };
  for (const Case& c : cases) EXPECT_EQ(capitalised(c.text), c.capitals) << c.text;
}

TEST(LetterCase, AsciiAsItAlwaysWas) {
  for (int byte = 0; byte < 0x80; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const char capital = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : static_cast<char>(byte);
    EXPECT_EQ(capitalised(text), std::string(1, capital)) << byte;
    for (int other = 0; other < 0x80; ++other) {
      const int lower = byte | 0x20;
      const bool same = byte == other || (lower == (other | 0x20) && lower >= 'a' && lower <= 'z');
      ASSERT_EQ(same_ignoring_case(text, std::string(1, static_cast<char>(other))), same) << byte << " " << other;
    }
  }
}

// A name built in capitals finds the file it was built from, and stays
// UTF-8: every letter, every table entry.
TEST(LetterCase, EveryCapitalFoldsAsItsLetter) {
  for (char32_t letter = 0; letter <= 0x10FFFF; ++letter) {
    if (letter >= 0xD800 && letter <= 0xDFFF) continue;
    const std::string text = utf8_of(letter);
    ASSERT_TRUE(is_utf8(text)) << std::hex << static_cast<uint32_t>(letter);
    const std::string capitals = capitalised(text);
    ASSERT_TRUE(is_utf8(capitals)) << std::hex << static_cast<uint32_t>(letter);
    ASSERT_TRUE(same_ignoring_case(capitals, text)) << std::hex << static_cast<uint32_t>(letter);
  }
  const LetterPair* tables[] = {CASE_FOLDING, CAPITALS};
  const std::size_t sizes[] = {CASE_FOLDING_SIZE, CAPITALS_SIZE};
  for (int t = 0; t < 2; ++t) {
    ASSERT_GT(sizes[t], 1000u);
    for (std::size_t i = 1; i < sizes[t]; ++i)
      ASSERT_LT(static_cast<uint32_t>(tables[t][i - 1].letter), static_cast<uint32_t>(tables[t][i].letter)) << i;
  }
}

TEST(LetterCase, WellFormedUtf8Only) {
  for (const char* good : {"", "plain.tga", "zörvex", "テスト", "𐐀", "\xF4\x8F\xBF\xBF"}) EXPECT_TRUE(is_utf8(good)) << good;
  for (const char* bad : {"\xF6", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                          "\x80", "a\xE3\x83", "\xFE\xFF"})
    EXPECT_FALSE(is_utf8(bad)) << bad;
}

}  // namespace
