#include "platform/staging.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>
#include <string>

#include "platform/hidden_entries_windows.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "platform/wide_names_windows.h"

namespace {

// The unfinished file sits in the target's directory under a short hidden
// name: wherever the target's own name is legal, so is the staging name.
struct Staging {
  std::string target;   // the name the finished file takes
  HiddenEntry file;     // its handle holds the file until it is renamed or removed
};
Staging staging;
std::string commit_problem;

// Another program that has the old file open (a player, an editor) may
// let go of it in a moment; a virus scanner's look is over at once.
constexpr int REPLACE_ATTEMPTS = 10;
constexpr DWORD REPLACE_PAUSE_MS = 100;

void discard_at_exit() { staging_discard(); }

void forget() {
  if (staging.file.handle != INVALID_HANDLE_VALUE) CloseHandle(staging.file.handle);
  staging = Staging{};
}

bool replaceable(const std::string& target) {
  const std::wstring path = system_path(target);
  if (path.empty()) return false;
  const EntryKind kind = entry_status(target).kind;
  return kind == EntryKind::none || kind == EntryKind::regular;
}

// The directory part of a name, with its separator ("" for none; "C:" for
// "C:fun", the current directory of drive C).
std::string directory_of(const std::string& name) {
  const std::string::size_type cut = name.find_last_of("/\\");
  if (cut != std::string::npos) return name.substr(0, cut + 1);
  if (name.size() >= 2 && name[1] == ':') return name.substr(0, 2);
  return "";
}

bool held_open_elsewhere(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Windows answers the replacement of a file that another program holds
// open with access denied, as it answers a file its owner's rights keep:
// only an open for deletion tells the two apart.
bool held_open(const std::wstring& path) {
  HANDLE probe = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

// What the file systems of Windows take for one component of a path
// (NTFS, FAT32, exFAT and ReFS alike), in UTF-16 units.
constexpr std::size_t MAX_COMPONENT_UNITS = 255;

}  // namespace

int staging_target_replaceable(const char* target) { return replaceable(resolve_name(target)) ? 1 : 0; }

std::string staging_target_problem(const char* target) {
  const std::string resolved = resolve_name(target);
  const std::string directory = directory_of(resolved);
  const std::string base = resolved.substr(directory.size());
  // Said in the words the other system uses, so that a name too long is
  // told the same way everywhere.
  if (wide_text(base).size() > MAX_COMPONENT_UNITS) return "File name too long";
  std::wstring folder = system_path(directory.empty() ? "." : directory);
  if (folder.empty()) return "No such file or directory";
  // Asked without the separator, which a file would not take: the answer
  // is then that it is no folder. A drive's root keeps its own.
  while (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':') folder.pop_back();
  const DWORD kind = GetFileAttributesW(folder.c_str());
  if (kind == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return "No such file or directory";
    if (error == ERROR_DIRECTORY) return "Not a directory";
    return system_error_text(error);
  }
  if (!(kind & FILE_ATTRIBUTE_DIRECTORY)) return "Not a directory";
  // Opened for adding a file, as the staging file will be added: the
  // folder's own permissions answer, and nothing is made.
  HANDLE handle = CreateFileW(folder.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED ? "Permission denied" : system_error_text(error);
  }
  CloseHandle(handle);
  // A read-only file is one its owner asked Windows to keep from change:
  // Windows refuses to replace it (though wine does not).
  const std::wstring to = system_path(resolved);
  const DWORD found = to.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(to.c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_READONLY))
    return resolved + " is read-only; the earlier file is kept as it was.";
  return "";
}

int staging_create(const char* target) {
  staging_discard();
  commit_problem.clear();
  const std::string resolved = resolve_name(target);
  const std::string directory = directory_of(resolved);
  if (resolved.size() == directory.size()) return 0;
  remove_leftovers(directory);
  HiddenEntry file;
  if (!make_hidden_file(directory, &file)) return 0;
  staging = {resolved, file};
  // The writer's handle is one of its own, which the writer closes when
  // the file is complete; the hold stays with the staging file.
  HANDLE writer = INVALID_HANDLE_VALUE;
  int handle = -1;
  if (DuplicateHandle(GetCurrentProcess(), file.handle, GetCurrentProcess(), &writer, 0, FALSE,
                      DUPLICATE_SAME_ACCESS)) {
    handle = _open_osfhandle(reinterpret_cast<intptr_t>(writer), _O_BINARY);
    if (handle < 0) CloseHandle(writer);
  }
  // Handle 0 means "no file": with standard input closed the first free
  // descriptor is 0.
  if (handle == 0) {
    const int moved = _dup(handle);
    _close(handle);
    handle = moved;
  }
  if (handle <= 0) {
    staging_discard();
    return 0;
  }
  static bool registered = false;
  if (!registered) {
    std::atexit(discard_at_exit);
    registered = true;
  }
  return handle;
}

int staging_commit() {
  if (staging.file.handle == INVALID_HANDLE_VALUE) return 0;
  // The finished animation reaches the disk before it replaces the old
  // one, so that a crash at the wrong moment cannot leave neither.
  FlushFileBuffers(staging.file.handle);
  // Checked again here: the name may have become a directory meanwhile.
  if (!replaceable(staging.target)) {
    staging_discard();
    return 0;
  }
  // A read-only file is one its owner asked Windows to keep from change:
  // Windows refuses to replace it (though wine does not).
  const std::wstring to = system_path(staging.target);
  const DWORD found = GetFileAttributesW(to.c_str());
  if (found != INVALID_FILE_ATTRIBUTES && (found & FILE_ATTRIBUTE_READONLY)) {
    commit_problem = staging.target + " is read-only; the earlier file is kept as it was.";
    staging_discard();
    return 0;
  }
  // The rename keeps the file's attributes: it stops being hidden now.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  SetFileInformationByHandle(staging.file.handle, FileBasicInfo, &basic, sizeof basic);
  const std::wstring from = system_path(staging.file.name);
  BOOL moved = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < REPLACE_ATTEMPTS && !moved; ++attempt) {
    if (attempt > 0) Sleep(REPLACE_PAUSE_MS);
    moved = MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    error = moved ? 0 : GetLastError();
    if (!moved && !held_open_elsewhere(error)) break;
  }
  if (!moved) {
    // The rename either happens whole or not at all: the earlier file is
    // as it was.
    commit_problem = (held_open_elsewhere(error) && held_open(to) ? "Another program has " + staging.target + " open"
                                                                  : system_error_text(error)) +
                     "; the earlier file is kept as it was.";
    staging_discard();
    return 0;
  }
  forget();
  return 1;
}

void staging_discard() {
  if (staging.file.handle == INVALID_HANDLE_VALUE) return;
  // Marked for deletion through the run's own handle: gone when the last
  // handle closes, whatever name it has.
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(staging.file.handle, FileDispositionInfo, &disposition, sizeof disposition);
  forget();
}

std::string staging_commit_problem() { return commit_problem; }
