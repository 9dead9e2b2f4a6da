#include "platform/library.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/wide_names_windows.h"

namespace {

// The folder of zorvex.exe, with its separator, as the system's wide text.
std::wstring program_folder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) {
      std::wstring whole(path.data(), length);
      return whole.substr(0, whole.find_last_of(L"\\/") + 1);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string library_file_name(const char* name, int major_version) {
  return std::string(name) + "-" + std::to_string(major_version) + ".dll";
}

// Only from the program's own folder, and what the library needs in turn
// from that folder and the system's: a library of the same name in the
// current directory or on PATH (a download, another program's) is never
// loaded in its place.
void* library_load(const std::string& file_name, std::string* problem) {
  const std::wstring folder = program_folder();
  if (folder.empty()) {
    *problem = "the program's folder is unknown";
    return nullptr;
  }
  const std::wstring path = folder + wide_text(file_name);
  HMODULE library =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) *problem = system_error_text(GetLastError()) + ", looked for in " + utf8_text(folder);
  return reinterpret_cast<void*>(library);
}

void* library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

const char* library_missing_hint() { return "it comes in the zip, beside zorvex.exe"; }
