/*
 * Gives the Windows tests their files and looks at what a run left behind. Names come in as UTF-8
 * and pass through wide() on their way to the system's wide calls, and narrow() turns the system's
 * answers back. Only read_named() goes through system_path(), the program's own conversion, so it
 * can read names too long for a plain path. A test typically writes pictures under plain names,
 * renames them, runs the program and reads the result.
 */
#include "platform/windows_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/hidden_names.h"
#include "platform/wide_names_windows.h"
#include "support/targa_writer.h"

namespace windows_test {

// Sized by a first call, filled by a second. The length is passed, so no final NUL is counted; the
// system refuses a length of 0, hence the early return.
std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

namespace {

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::string folder_of_program() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::wstring whole(path, length);
  // With no separator find_last_of gives npos, and npos + 1 is 0, so the result is empty.
  return narrow(whole.substr(0, whole.find_last_of(L"\\/") + 1));
}

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(wide(directory + "\\*").c_str(), &data);
  // A directory that can't be searched gives an empty list, the same as an empty one.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}

std::vector<std::string> hidden_entries(const std::string& directory) {
  std::vector<std::string> hidden;
  for (const std::string& name : entries(directory)) {
    if (is_hidden_name(name.c_str())) hidden.push_back(name);
  }
  return hidden;
}

DWORD attributes(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

void write_pictures(const std::string& prefix, int count, int width, int height) {
  for (int n = 1; n <= count; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.TGA", n);
    // The number n shifts the colours so that successive pictures differ: pixel (1, 0) of picture
    // 1 has the components 10, 0 and 2.
    test_support::write_targa(prefix + name, width, height, {}, [n](int x, int y) {
      return test_support::Colour8{static_cast<uint8_t>(x * 3 + n * 7), static_cast<uint8_t>(y * 5),
                                   static_cast<uint8_t>((x ^ y) + n)};
    });
  }
}

void rename_to(const std::string& from, const std::string& to) {
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_TRUE(MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) << from << " -> " << to;
}

std::vector<uint8_t> read_named(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = _wfopen(system_path(path).c_str(), L"rb");
  if (!file) return bytes;
  uint8_t buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

}  // namespace windows_test
