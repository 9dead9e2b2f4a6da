// File names as the user's files spell them: every existing path component is
// matched case-insensitively (an exact match first, else the first match in
// byte order), and "\" separates components as "/" does.
#pragma once
#include <string>

std::string resolve_name(const std::string& name);
