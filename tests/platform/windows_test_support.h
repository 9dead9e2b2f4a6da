// What the tests of the Windows services share: names as wide text, the
// folder of the test program, entries of a directory, and pictures.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace windows_test {

std::wstring wide(const std::string& utf8);
std::string folder_of_program();                 // with its separator
std::vector<std::string> entries(const std::string& directory);   // UTF-8 names, "." and ".." left out
std::vector<std::string> hidden_entries(const std::string& directory);
DWORD attributes(const std::string& path);       // INVALID_FILE_ATTRIBUTES when it is not there
void write_pictures(const std::string& prefix, int count, int width, int height);   // PREFIX0001.TGA...
void rename_to(const std::string& from, const std::string& to);   // UTF-8 names
std::vector<uint8_t> read_named(const std::string& path);         // a UTF-8 name, of any length

}  // namespace windows_test
