// File names as the user's files spell them: every existing path component is
// matched case-insensitively, in every script's letters alike (an exact match
// first, else the first match in byte order; see names_posix.cpp), and "\"
// separates components as "/" does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::string resolve_name(const std::string& name);

// A directory whose entries only this program names (the run's private
// directory): a name of one of its entries is used as it is built, without
// matching it against the directory's entries on every open. Empty: none.
void set_exact_directory(const std::string& directory);

// The drive letters present, bit 0 for A: (none where names have no drives).
uint32_t drive_letters();

// The current directory's name, empty when it cannot be told; entering a
// directory of that name again.
std::string current_directory();
bool enter_directory(const std::string& directory);

// A list line that is no UTF-8 as the system's own code pages read it, in
// the order to try them: on Windows the console's (OEM) code page, then the
// ANSI one, each once, as UTF-8. None where a name is the bytes it is.
std::vector<std::string> code_page_readings(const std::string& bytes);

// Why a name as typed would not be kept as it is spelt, for the name of a
// file to be made; empty when it would. Windows drops a name's trailing
// spaces and dots ("out.fli " becomes OUT.FLI there).
std::string name_end_problem(const std::string& name);
