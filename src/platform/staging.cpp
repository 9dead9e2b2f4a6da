#include "platform/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/names.h"

namespace {

struct Staging {
  std::string target;    // the resolved name the finished file replaces
  std::string path;      // the unfinished file
};
Staging staging;

void discard_at_exit() { staging_discard(); }

}  // namespace

int staging_create(const char* target) {
  staging_discard();
  std::string resolved = resolve_name(target);
  std::string::size_type slash = resolved.rfind('/');
  std::string directory = slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  std::string pattern = directory + "." + base + ".zorvex-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return 0;
  // mkstemp makes the file private; the animation gets the permissions a
  // newly created file would have.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (fd == 0) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
    if (fd < 0) {
      unlink(name.data());
      return 0;
    }
  }
  static bool registered = false;
  if (!registered) {
    std::atexit(discard_at_exit);
    registered = true;
  }
  staging.target = resolved;
  staging.path = name.data();
  return fd;
}

int staging_commit() {
  if (staging.path.empty()) return 0;
  // The finished animation reaches the disk before it replaces the old one,
  // so that a crash at the wrong moment cannot leave neither.
  int fd = open(staging.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  int ok = rename(staging.path.c_str(), staging.target.c_str()) == 0;
  if (!ok) unlink(staging.path.c_str());
  staging = Staging{};
  return ok;
}

void staging_discard() {
  if (staging.path.empty()) return;
  unlink(staging.path.c_str());
  staging = Staging{};
}
