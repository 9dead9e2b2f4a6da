// The command line's arguments as UTF-8 text, whatever the system passes
// (on Windows, the wide command line, so that every name arrives whole).
#pragma once
#include <string>
#include <vector>

std::vector<std::string> program_arguments(int argc, char** argv);
