#include "platform/named_files.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "platform/wide_names_windows.h"

std::FILE* open_named_stream(const std::string& path, const char* mode) {
  const std::wstring system = system_path(path);
  if (system.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  // Always binary: text mode would put a CR before every LF written and
  // end a read at the first 0x1A.
  std::wstring wide_mode;
  for (const char* c = mode; *c; ++c) {
    if (*c != 'b' && *c != 't') wide_mode += static_cast<wchar_t>(*c);
  }
  wide_mode += L'b';
  return _wfopen(system.c_str(), wide_mode.c_str());
}

EntryStatus entry_status(const std::string& path) {
  EntryStatus status;
  const std::wstring system = system_path(path);
  if (system.empty()) {
    // No file can have a name Windows refuses (a wildcard, a colon after
    // the drive, a trailing dot): it is not there, as on any system.
    status.problem = names_a_device(path) ? "the name of a device, not of a file" : "No such file or directory";
    return status;
  }
  // Opened without access to its data, to learn what it is: links are
  // followed, and a pipe or a device says so by its type.
  HANDLE file = CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    status.problem = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "No such file or directory"
                     : error == ERROR_ACCESS_DENIED                                  ? "Permission denied"
                                                                                     : system_error_text(error);
    return status;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information)) {
    status.kind = EntryKind::other;
  } else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = EntryKind::directory;
  } else {
    status.kind = EntryKind::regular;
    status.size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  }
  CloseHandle(file);
  return status;
}

bool stream_is_directory(std::FILE* stream) {
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == -1 || GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK) return false;
  return !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &information) ||
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string open_problem(const std::string& path) {
  const std::wstring system = system_path(path);
  if (system.empty()) return names_a_device(path) ? "the name of a device, not of a file" : "No such file or directory";
  // The sharing the C library's own open asks for: a program that holds
  // the file for itself alone shuts this out as it shuts out the reader.
  HANDLE file = CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    return "";
  }
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return "it is in use by another program";
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "No such file or directory";
  if (error == ERROR_ACCESS_DENIED) return "Permission denied";
  return system_error_text(error);
}
