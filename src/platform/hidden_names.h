// The names of the hidden entries a run makes beside the user's files (its
// private directory, its unfinished animation): ".zorvex-" and six letters
// or digits, short and legal wherever the user's own names are.
#pragma once
#include <cstddef>
#include <string>

constexpr std::size_t HIDDEN_RANDOM_BYTES = 6;

std::string hidden_name(const unsigned char (&random)[HIDDEN_RANDOM_BYTES]);
bool is_hidden_name(const char* name);
