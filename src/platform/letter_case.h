// Letters compared and capitalised alike on every system and whatever the
// user's locale: Unicode's simple case folding (one letter for one) when
// names are compared regardless of case, its simple capitals for the names
// the program builds (`Ünïcödé テスト.flc` -> `ÜNÏCÖDÉ テスト.FLC`). ASCII
// letters behave as they always did. Text is UTF-8; a byte that is no part
// of a well-formed UTF-8 letter stays itself, and equals only itself.
#pragma once
#include <string>

char32_t folded_letter(char32_t letter);
char32_t capital_letter(char32_t letter);

// The text with every letter in capitals; other bytes as they were.
std::string capitalised(const std::string& text);

// Whether the two texts are the same letter for letter once folded.
bool same_ignoring_case(const std::string& a, const std::string& b);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates, or
// letters past U+10FFFF).
bool is_utf8(const std::string& text);

// The UTF-8 form of one letter, appended.
void append_utf8(std::string& text, char32_t letter);
