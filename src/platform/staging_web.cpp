// The unfinished animation in a web page, under a hidden name beside its
// target as on other systems. On the machine's own files (node's raw file
// system) the runtime duplicates a descriptor by opening its file again with
// the first flags, which an exclusively created file refuses: the writer's
// handle is a second open of the file by name, which works on every file
// system the runtime has. Its umask starts at 0777, no user's: the animation
// is made readable by all and writable by its owner, as a usual umask
// leaves it.
#include "platform/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/hidden_entries.h"
#include "platform/names.h"

namespace {

struct Staging {
  int directory = -1;
  std::string directory_name;
  std::string target;
  HiddenEntry file;
};
Staging staging;

void discard_at_exit() { staging_discard(); }

void forget() {
  if (staging.file.fd >= 0) close(staging.file.fd);
  if (staging.directory >= 0) close(staging.directory);
  staging = Staging{};
}

bool replaceable(const struct stat& entry) { return S_ISREG(entry.st_mode) || S_ISLNK(entry.st_mode); }

}  // namespace

int staging_target_replaceable(const char* target) {
  struct stat entry {};
  if (lstat(resolve_name(target).c_str(), &entry) != 0) return 1;
  return replaceable(entry) ? 1 : 0;
}

// The page's file system is the run's own: its folders are the ones the
// page made, so only a folder that is not there, or a name that cannot be
// looked at, stops the run before the work.
std::string staging_target_problem(const char* target) {
  const std::string resolved = resolve_name(target);
  const std::string::size_type slash = resolved.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : resolved.substr(0, slash + 1);
  struct stat entry {};
  if (stat(directory.c_str(), &entry) != 0) return std::strerror(errno);
  if (!S_ISDIR(entry.st_mode)) return std::strerror(ENOTDIR);
  if (lstat(resolved.c_str(), &entry) != 0 && errno != ENOENT) return std::strerror(errno);
  return "";
}

int staging_create(const char* target) {
  staging_discard();
  std::string resolved = resolve_name(target);
  std::string::size_type slash = resolved.rfind('/');
  std::string directory = slash == std::string::npos ? "./" : resolved.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (base.empty()) return 0;
  int directory_fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd < 0) return 0;
  HiddenEntry file;
  if (!make_hidden_file(directory_fd, &file)) {
    close(directory_fd);
    return 0;
  }
  fchmod(file.fd, 0644);
  staging = {directory_fd, directory, base, file};
  int handle = open((directory + file.name).c_str(), O_WRONLY | O_CLOEXEC);
  if (handle < 0) {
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
  if (staging.file.fd < 0) return 0;
  struct stat entry {};
  if (fstatat(staging.directory, staging.target.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && !replaceable(entry)) {
    staging_discard();
    return 0;
  }
  int ok = renameat(staging.directory, staging.file.name.c_str(), staging.directory, staging.target.c_str()) == 0;
  if (!ok) unlinkat(staging.directory, staging.file.name.c_str(), 0);
  forget();
  return ok;
}

void staging_discard() {
  if (staging.file.fd < 0) return;
  unlinkat(staging.directory, staging.file.name.c_str(), 0);
  forget();
}

std::string staging_commit_problem() { return ""; }
