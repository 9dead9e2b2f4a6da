// The tables of letter_case_table.cpp, made by tools/make-case-table: pairs
// sorted by their first letter, looked up by binary search.
#pragma once
#include <cstddef>

struct LetterPair {
  char32_t letter;
  char32_t mapped;
};

extern const LetterPair CASE_FOLDING[];
extern const std::size_t CASE_FOLDING_SIZE;
extern const LetterPair CAPITALS[];
extern const std::size_t CAPITALS_SIZE;
