// Which file a name leads to, told by what the system knows the file by
// (the device and inode; on Windows the volume and the file index), never
// by the name: a link, another case, a "..\" detour or a second name of a
// hard link all lead to the same file.
#pragma once
#include <cstdint>
#include <string>

struct FileIdentity {
  bool known = false;    // false: nothing is there, or the system would not tell
  uint64_t volume = 0;
  uint64_t index_high = 0;
  uint64_t index = 0;
};

// The file a resolved name (platform/names.h) leads to, links followed.
FileIdentity file_identity(const std::string& path);

// Both names lead to one file that is there.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index_high == b.index_high && a.index == b.index;
}
