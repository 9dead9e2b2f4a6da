#include "platform/work_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hidden_entries.h"
#include "platform/names.h"

namespace {

// The directory is reached through descriptors and by a name relative to
// the current directory, which nothing changes during a run: however deep
// the current directory, its paths stay short.
int parent_fd = -1;
HiddenEntry work_dir;

}  // namespace

int work_dir_create() {
  if (work_dir.fd >= 0) return 1;
  // O_PATH: a directory the user may write but not list still takes it.
  int here = keep_off_standard(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (here < 0) return 0;
  remove_leftovers(here);
  if (!make_hidden_directory(here, &work_dir)) {
    close(here);
    return 0;
  }
  parent_fd = here;
  // Only this run puts files there, under the names it builds.
  set_exact_directory(work_dir.name);
  static bool registered = false;
  if (!registered) {
    std::atexit(work_dir_remove);
    registered = true;
  }
  return 1;
}

std::string work_path(const char* name) {
  if (work_dir.fd < 0) return name;
  return work_dir.name + "/" + name;
}

void work_dir_remove() {
  if (work_dir.fd < 0) return;
  int scan = openat(work_dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (DIR* dir = scan >= 0 ? fdopendir(scan) : nullptr) {
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string n = entry->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    for (const auto& n : names) unlinkat(work_dir.fd, n.c_str(), 0);
  } else if (scan >= 0) {
    close(scan);
  }
  // Removed while still locked, so that no other run's sweep takes it for
  // a leftover in between.
  unlinkat(parent_fd, work_dir.name.c_str(), AT_REMOVEDIR);
  close(work_dir.fd);
  close(parent_fd);
  work_dir = HiddenEntry{};
  parent_fd = -1;
  set_exact_directory("");
}
