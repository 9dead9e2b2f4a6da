#include "platform/names.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/letter_case.h"
#include "platform/wide_names_windows.h"

// A name that opens as it is given is used as it stands: the file systems
// of Windows find it whatever the case of its ASCII letters (and of most
// others), take "\" and "/" alike, and it never leads to another file than
// the one it spells. Only where a component of it is not there is it
// matched as names_posix.cpp matches every name, with the program's own
// folding of letters, so that a list finds the same files on both
// systems: Windows' own matching compares capitals, and "ß" has none (a
// line "STRAẞE.PNG" misses "straße.png"), and wine's takes neither "Ǆ" for
// "ǅ" nor "Σ" for "ς".

namespace {

std::string exact_directory;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The name of an entry right inside the exact directory.
bool names_exact_entry(const std::string& name) {
  const std::size_t length = exact_directory.size();
  return length > 0 && name.size() > length + 1 && name.compare(0, length, exact_directory) == 0 &&
         is_separator(name[length]) && name.find_first_of("/\\", length + 1) == std::string::npos;
}

bool not_there(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Whether the name leads to something, the system's own matching of case
// being the first there is.
bool exists(const std::string& name) {
  const std::wstring path = system_path(name);
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Where the components to match begin: after "C:" or "C:\", a leading
// separator, "\\server\share\", "\\?\C:\" or "\\?\UNC\server\share\". A
// drive, a server and a share are the system's to find.
std::size_t root_length(const std::string& name) {
  const auto after_components = [&](std::size_t at, int count) {
    for (int i = 0; i < count && at < name.size(); ++i) {
      while (at < name.size() && !is_separator(name[at])) ++at;
      if (at < name.size()) ++at;
    }
    return at;
  };
  if (name.rfind("\\\\?\\", 0) == 0) {
    const std::string rest = name.substr(4);
    if (rest.size() >= 2 && rest[1] == ':') return 4 + (rest.size() >= 3 && is_separator(rest[2]) ? 3 : 2);
    return after_components(4, 3);  // UNC, the server and the share
  }
  if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) return after_components(2, 2);
  if (name.size() >= 2 && name[1] == ':') return name.size() >= 3 && is_separator(name[2]) ? 3 : 2;
  return !name.empty() && is_separator(name[0]) ? 1 : 0;
}

// Whether two names differ in the case of ASCII letters alone.
bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The entry of the folder `directory` (as the name spells it so far, with
// its separator; empty for the current folder) that `component` names
// regardless of case, chosen as on Linux: the lowest in the byte order of
// their UTF-8 of those that differ in the case of ASCII letters alone,
// else of those that differ in the case of any letter; empty when none.
std::string matching_entry(const std::string& directory, const std::string& component) {
  std::wstring pattern = system_path(directory.empty() ? "." : directory);
  if (pattern.empty()) return "";
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return "";
  std::string best_ascii, best_any;
  do {
    const std::wstring wide = data.cFileName;
    const std::string candidate = utf8_text(wide);
    // A name that is no well-formed UTF-16 has no UTF-8 that leads back to it.
    if (candidate.empty() || wide_text(candidate) != wide) continue;
    if (same_ignoring_ascii_case(candidate, component)) {
      if (best_ascii.empty() || candidate < best_ascii) best_ascii = candidate;
    } else if (best_ascii.empty() && same_ignoring_case(candidate, component)) {
      if (best_any.empty() || candidate < best_any) best_any = candidate;
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return best_ascii.empty() ? best_any : best_ascii;
}

// Component by component from the root: one that is there as it is
// spelt stays so, one that is not becomes the entry it names regardless
// of case, and one that names none stays as it is (it names something
// not there yet: the animation to be made). Separators stay as given.
std::string matched_name(const std::string& name) {
  std::size_t at = root_length(name);
  std::string matched = name.substr(0, at);
  while (at < name.size()) {
    if (is_separator(name[at])) {
      matched += name[at++];
      continue;
    }
    const std::size_t end = std::min(name.find_first_of("/\\", at), name.size());
    const std::string component = name.substr(at, end - at);
    std::string found;
    if (component != "." && component != ".." && !exists(matched + component))
      found = matching_entry(matched, component);
    matched += found.empty() ? component : found;
    at = end;
  }
  return matched;
}

}  // namespace

// Asked once of the system as the name stands; only a name not there is
// looked for in its folders.
std::string resolve_name(const std::string& name) {
  if (names_exact_entry(name)) return name;
  const std::wstring path = system_path(name);
  if (path.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES || !not_there(GetLastError()))
    return name;
  return matched_name(name);
}

void set_exact_directory(const std::string& directory) { exact_directory = directory; }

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

namespace {

// The text of `bytes` in a code page, as UTF-8; empty when a byte has no
// letter there.
std::string read_in_code_page(const std::string& bytes, UINT page) {
  const int count = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), count, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), count, wide.data(), length) != length) return {};
  return utf8_text(wide);
}

// The system's own code page of a kind, from its locale: the program's
// manifest makes UTF-8 its active code page, so GetACP (and with it the
// ANSI page of Notepad's lists) answers 65001 and no longer tells it.
UINT system_code_page(LCTYPE kind) {
  DWORD page = 0;
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, kind | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&page),
                     sizeof(page) / sizeof(WCHAR)) == 0)
    return 0;
  return page;
}

}  // namespace

// The console's input code page is the one cmd writes a redirected `dir`
// in (its output code page is UTF-8 while the run lasts, and the two are
// one unless told apart); without a console, the system's OEM code page.
std::vector<std::string> code_page_readings(const std::string& bytes) {
  const UINT pages[] = {GetConsoleCP(), system_code_page(LOCALE_IDEFAULTCODEPAGE),
                        system_code_page(LOCALE_IDEFAULTANSICODEPAGE)};
  std::vector<UINT> tried;
  std::vector<std::string> readings;
  for (const UINT page : pages) {
    if (page == 0 || page == CP_UTF8 || std::find(tried.begin(), tried.end(), page) != tried.end()) continue;
    tried.push_back(page);
    const std::string reading = read_in_code_page(bytes, page);
    if (!reading.empty() && std::find(readings.begin(), readings.end(), reading) == readings.end())
      readings.push_back(reading);
  }
  return readings;
}

std::string name_end_problem(const std::string& name) {
  const std::string::size_type cut = name.find_last_of("/\\");
  const std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return "";
  if (last.back() == ' ') return "it ends in a space, which Windows drops from a file's name";
  if (last.back() == '.') return "it ends in a dot, which Windows drops from a file's name";
  return "";
}
