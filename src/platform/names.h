// File names as the user's files spell them: every existing path component is
// matched case-insensitively (an exact match first, else the first match in
// byte order), and "\" separates components as "/" does.
#pragma once
#include <string>

std::string resolve_name(const std::string& name);

// A directory whose entries only this program names (the run's private
// directory): a name of one of its entries is used as it is built, without
// matching it against the directory's entries on every open. Empty: none.
void set_exact_directory(const std::string& directory);
