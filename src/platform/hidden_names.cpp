/*
 * Builds and recognises the reserved names from one prefix and one alphabet, so a name made here
 * also passes the check a sweep relies on.
 */
#include "platform/hidden_names.h"

#include <cstring>

namespace {

constexpr char PREFIX[] = ".zorvex-";
constexpr std::size_t PREFIX_LENGTH = sizeof PREFIX - 1;
constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string hidden_name(const unsigned char (&random)[HIDDEN_RANDOM_BYTES]) {
  std::string name = PREFIX;
  // sizeof LETTERS counts the closing NUL, hence 62 without it: byte 200 picks index 14, "O".
  for (unsigned char b : random) name += LETTERS[b % (sizeof LETTERS - 1)];
  return name;
}

bool is_hidden_name(const char* name) {
  if (std::strncmp(name, PREFIX, PREFIX_LENGTH) != 0) return false;
  const char* rest = name + PREFIX_LENGTH;
  if (std::strlen(rest) != HIDDEN_RANDOM_BYTES) return false;
  for (const char* c = rest; *c; ++c) {
    if (!std::strchr(LETTERS, *c)) return false;
  }
  return true;
}
