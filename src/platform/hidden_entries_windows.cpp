#include "platform/hidden_entries_windows.h"

#include <bcrypt.h>

#include <string>
#include <vector>

#include "platform/hidden_names.h"
#include "platform/wide_names_windows.h"

namespace {

constexpr int ATTEMPTS = 100;

std::string new_hidden_name() {
  unsigned char bytes[HIDDEN_RANDOM_BYTES];
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Without the system's generator the names still differ from run to
    // run and from try to try: a taken one is tried again anyway.
    static unsigned counter = 0;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    unsigned long long mix = static_cast<unsigned long long>(now.QuadPart) ^
                             (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ (++counter * 2654435761u);
    for (unsigned char& b : bytes) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(mix >> 56);
    }
  }
  return hidden_name(bytes);
}

// The run's own hold: others may read and write the entry (the writer's own
// handle is one of them) and the run itself may rename it over the target,
// but no sweep can take it for itself.
constexpr DWORD HELD_SHARING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle that reads no data takes no part in the sharing checks: the
// hold lists the directory, so that a sweep's open for itself alone fails.
HANDLE hold_directory(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

HANDLE create_directory(const std::wstring& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return INVALID_HANDLE_VALUE;
  HANDLE held = hold_directory(path);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    RemoveDirectoryW(path.c_str());
    SetLastError(error);
    return held;
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return held;
}

HANDLE create_file(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, HELD_SHARING, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
}

// Makes an entry under a new name and holds it; a name taken (also by an
// entry that differs only in case), or one a sweep holds, is tried again.
bool make_entry(const std::string& directory, HiddenEntry* entry, HANDLE (*create)(const std::wstring&)) {
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    const std::string name = directory + new_hidden_name();
    const std::wstring path = system_path(name);
    if (path.empty()) return false;
    HANDLE held = create(path);
    if (held == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || error == ERROR_SHARING_VIOLATION ||
          error == ERROR_FILE_NOT_FOUND)
        continue;
      return false;
    }
    *entry = {held, name};
    return true;
  }
  return false;
}

struct Found {
  std::wstring name;
  DWORD attributes;
};

// The entries of a directory given as a "\\?\" path.
std::vector<Found> entries_of(const std::wstring& directory) {
  std::vector<Found> found;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileExW((directory + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") found.push_back({name, data.dwFileAttributes});
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return found;
}

// A dead run's private directory holds its temporary files and nothing
// else; one that holds a directory is not a leftover of ours and stays.
void remove_directory(const std::wstring& path) {
  const std::vector<Found> inside = entries_of(path);
  for (const Found& entry : inside) {
    if (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
  }
  for (const Found& entry : inside) DeleteFileW((path + L"\\" + entry.name).c_str());
  RemoveDirectoryW(path.c_str());
}

// Opened for this process alone, the entry is no live run's: every run
// holds its entries open until they are gone.
void remove_if_left(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return;
  HANDLE alone = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (alone == INVALID_HANDLE_VALUE) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    // The directory cannot go while this handle is open; the files inside
    // can, and no live run holds the directory.
    CloseHandle(alone);
    remove_directory(path);
    return;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  SetFileInformationByHandle(alone, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(alone);
}

}  // namespace

bool make_hidden_directory(const std::string& directory, HiddenEntry* entry) {
  return make_entry(directory, entry, create_directory);
}

bool make_hidden_file(const std::string& directory, HiddenEntry* entry) {
  return make_entry(directory, entry, create_file);
}

void remove_leftovers(const std::string& directory) {
  const std::wstring path = system_path(directory.empty() ? "." : directory);
  if (path.empty()) return;
  std::wstring base = path;
  while (!base.empty() && base.back() == L'\\') base.pop_back();
  for (const Found& entry : entries_of(base)) {
    if (is_hidden_name(utf8_text(entry.name).c_str())) remove_if_left(base + L"\\" + entry.name, entry.attributes);
  }
}
