#include "platform/names.h"

#include <windows.h>

#include <algorithm>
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
