/*
 * Identifies a file by the device and inode that stat finds behind links.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

FileIdentity file_identity(const std::string& path) {
  FileIdentity identity;
  struct stat info {};
  // Here known stays false, so same_file matches nothing.
  if (path.empty() || stat(path.c_str(), &info) != 0) return identity;
  identity.known = true;
  identity.volume = static_cast<uint64_t>(info.st_dev);
  identity.index = static_cast<uint64_t>(info.st_ino);
  return identity;
}
