#include "platform/file_identity.h"

#include <windows.h>

#include "platform/wide_names_windows.h"

FileIdentity file_identity(const std::string& path) {
  FileIdentity identity;
  const std::wstring system = system_path(path);
  if (system.empty()) return identity;
  // No access to the data is asked for: a file that another program holds
  // open, even for itself alone, still says who it is.
  HANDLE file = CreateFileW(system.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return identity;
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)) {
    identity.known = true;
    identity.volume = information.dwVolumeSerialNumber;
    identity.index_high = information.nFileIndexHigh;
    identity.index = information.nFileIndexLow;
  }
  CloseHandle(file);
  return identity;
}
