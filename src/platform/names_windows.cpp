#include "platform/names.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/wide_names_windows.h"

// The file systems of Windows find a name whatever its case themselves,
// and take "\" and "/" alike: the name is used as it stands, so that it
// never leads to another file than the one it spells.
std::string resolve_name(const std::string& name) { return name; }

// Every name is the system's to match: nothing is matched here.
void set_exact_directory(const std::string&) {}

uint32_t drive_letters() { return static_cast<uint32_t>(GetLogicalDrives()); }

std::string current_directory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return "";
  std::vector<wchar_t> path(size + 1);
  const DWORD length = GetCurrentDirectoryW(size + 1, path.data());
  if (length == 0 || length > size) return "";
  return utf8_text(std::wstring(path.data(), length));
}

bool enter_directory(const std::string& directory) {
  const std::wstring wide = wide_text(directory);
  return !wide.empty() && SetCurrentDirectoryW(wide.c_str());
}

std::string name_end_problem(const std::string& name) {
  const std::string::size_type cut = name.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return "";
  if (last.back() == ' ') return "it ends in a space, which Windows drops from a file's name";
  if (last.back() == '.') return "it ends in a dot, which Windows drops from a file's name";
  return "";
}
