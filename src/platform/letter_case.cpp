/*
 * Walks UTF-8 text step by step, decoding strictly and handing back a malformed byte alone, so the
 * walk always moves forward. Capitalising, comparing and checking share this one decoder. A
 * decoded letter is then mapped by arithmetic if it is ASCII, else by a search in the sorted
 * tables.
 */
#include "platform/letter_case.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/letter_case_table.h"

namespace {

// One step through UTF-8 text: a letter, or a byte that starts no
// well-formed letter, which then stands alone.
struct Step {
  char32_t letter;
  bool well_formed;
  std::size_t length;
};

Step step_at(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, true, 1};
  std::size_t length;
  char32_t letter;
  char32_t smallest;
  // Leads 0xC0 and 0xC1 could only begin overlong forms and those above 0xF4 only letters past
  // U+10FFFF, so they end in the last branch with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, letter = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, letter = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, letter = lead & 0x07, smallest = 0x10000;
  } else {
    return {lead, false, 1};
  }
  // A sequence cut off by the end of the text yields its lead alone, before any read past the end.
  if (text.size() - at < length) return {lead, false, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xC0) != 0x80) return {lead, false, 1};
    // Each continuation byte adds six bits: C3 9C gives 3, then 3 << 6 | 0x1C = 0xDC, "Ü".
    letter = (letter << 6) | (next & 0x3F);
  }
  // The lead alone does not rule out E0 80 80 (overlong), ED A0 80 (a surrogate) or F4 90 80 80
  // (0x110000).
  if (letter < smallest || letter > 0x10FFFF || (letter >= 0xD800 && letter <= 0xDFFF)) return {lead, false, 1};
  return {letter, true, length};
}

char32_t mapped(const LetterPair* table, std::size_t size, char32_t letter) {
  const LetterPair* end = table + size;
  const LetterPair* found =
      std::lower_bound(table, end, letter, [](const LetterPair& pair, char32_t wanted) { return pair.letter < wanted; });
  // The search stops at the first pair not below the letter, which may be a later letter's or the
  // end; then the letter maps to itself.
  return found != end && found->letter == letter ? found->mapped : letter;
}

}  // namespace

char32_t folded_letter(char32_t letter) {
  if (letter < 0x80) return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter;
  return mapped(CASE_FOLDING, CASE_FOLDING_SIZE, letter);
}

char32_t capital_letter(char32_t letter) {
  if (letter < 0x80) return letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter;
  return mapped(CAPITALS, CAPITALS_SIZE, letter);
}

void append_utf8(std::string& text, char32_t letter) {
  if (letter < 0x80) {
    text += static_cast<char>(letter);
  } else if (letter < 0x800) {
    text += static_cast<char>(0xC0 | (letter >> 6));
    text += static_cast<char>(0x80 | (letter & 0x3F));
  } else if (letter < 0x10000) {
    text += static_cast<char>(0xE0 | (letter >> 12));
    text += static_cast<char>(0x80 | ((letter >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (letter & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (letter >> 18));
    text += static_cast<char>(0x80 | ((letter >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((letter >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (letter & 0x3F));
  }
}

std::string capitalised(const std::string& text) {
  std::string capitals;
  capitals.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Step step = step_at(text, at);
    if (step.well_formed) {
      append_utf8(capitals, capital_letter(step.letter));
    } else {
      capitals += text[at];
    }
    at += step.length;
  }
  return capitals;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  std::size_t at_a = 0, at_b = 0;
  while (at_a < a.size() && at_b < b.size()) {
    const Step one = step_at(a, at_a);
    const Step other = step_at(b, at_b);
    // A stray byte 0xE9 and the letter U+00E9 carry the same number in `letter`; without this test
    // they would pass for equal.
    if (one.well_formed != other.well_formed) return false;
    if (one.well_formed ? folded_letter(one.letter) != folded_letter(other.letter) : one.letter != other.letter)
      return false;
    // Each side moves by its own length, since letters that fold alike can differ in bytes: the
    // Kelvin sign takes three, "k" one.
    at_a += one.length;
    at_b += other.length;
  }
  return at_a == a.size() && at_b == b.size();
}

bool is_utf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const Step step = step_at(text, at);
    if (!step.well_formed) return false;
    at += step.length;
  }
  return true;
}
