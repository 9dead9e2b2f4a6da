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

// The unfinished file sits in the target's directory under a short hidden
// name, reached through that directory's descriptor: wherever the target's
// own name is legal, so is the staging name.
struct Staging {
  int directory = -1;
  std::string target;    // the resolved name, within the directory, the finished file replaces
  HiddenEntry file;      // its descriptor holds the lock until the file is renamed or removed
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

std::string staging_target_problem(const char* target) {
  const std::string resolved = resolve_name(target);
  const std::string::size_type slash = resolved.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : resolved.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  const int directory_fd = keep_off_standard(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd < 0) return std::strerror(errno);
  std::string problem;
  // The staging file and the rename need the directory written and entered;
  // an existing file's own permissions do not keep the rename from it.
  struct stat entry {};
  const long longest = fpathconf(directory_fd, _PC_NAME_MAX);
  if (faccessat(directory_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    problem = std::strerror(errno);
  } else if (longest > 0 && base.size() > static_cast<std::size_t>(longest)) {
    problem = std::strerror(ENAMETOOLONG);
  } else if (fstatat(directory_fd, base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
    problem = std::strerror(errno);
  }
  close(directory_fd);
  return problem;
}

int staging_create(const char* target) {
  staging_discard();
  std::string resolved = resolve_name(target);
  std::string::size_type slash = resolved.rfind('/');
  std::string directory = slash == std::string::npos ? "." : resolved.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  if (base.empty()) return 0;
  int directory_fd = keep_off_standard(open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory_fd < 0) return 0;
  remove_leftovers(directory_fd);
  HiddenEntry file;
  if (!make_hidden_file(directory_fd, &file)) {
    close(directory_fd);
    return 0;
  }
  // A hidden file is private at first; the animation gets the permissions
  // a newly created file would have.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(file.fd, 0666 & ~mask);
  staging = {directory_fd, base, file};
  // The writer's handle is a descriptor of its own, which the writer closes
  // when the file is complete; the lock stays with the staging file.
  int handle = fcntl(file.fd, F_DUPFD_CLOEXEC, 3);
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
  // The finished animation reaches the disk before it replaces the old one,
  // so that a crash at the wrong moment cannot leave neither.
  fsync(staging.file.fd);
  // Checked again here: the name may have become a device or a FIFO while
  // the frames were converted.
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

// A rename within one directory fails only as every other file call there
// would, which the run's messages already tell.
std::string staging_commit_problem() { return ""; }
