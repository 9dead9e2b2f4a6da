#include "platform/work_dir.h"

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/hidden_entries_windows.h"
#include "platform/wide_names_windows.h"

namespace {

// A name relative to the current directory, which nothing changes during
// a run; the system path of every file in it is made whole at each call.
HiddenEntry work_dir;

}  // namespace

int work_dir_create() {
  if (work_dir.handle != INVALID_HANDLE_VALUE) return 1;
  remove_leftovers("");
  if (!make_hidden_directory("", &work_dir)) return 0;
  static bool registered = false;
  if (!registered) {
    std::atexit(work_dir_remove);
    registered = true;
  }
  return 1;
}

std::string work_path(const char* name) {
  if (work_dir.handle == INVALID_HANDLE_VALUE) return name;
  return work_dir.name + "\\" + name;
}

void work_dir_remove() {
  if (work_dir.handle == INVALID_HANDLE_VALUE) return;
  const std::wstring directory = system_path(work_dir.name);
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") DeleteFileW((directory + L"\\" + name).c_str());
    } while (FindNextFileW(search, &data));
    FindClose(search);
  }
  // The hold goes only now: until then no other run's sweep took the
  // directory for a leftover. A sweep that comes in between removes what
  // this run removes anyway.
  CloseHandle(work_dir.handle);
  RemoveDirectoryW(directory.c_str());
  work_dir = HiddenEntry{};
}
