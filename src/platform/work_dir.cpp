/*
 * Makes one temporary directory under the current one, builds names inside it and removes it with
 * its files. The stored path is also the state: empty means no directory, which makes repeated
 * calls of create and remove harmless.
 */
#include "platform/work_dir.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/names.h"

namespace {

std::string work_dir;   // absolute, so that it stays valid whatever the current directory

}  // namespace

int work_dir_create() {
  if (!work_dir.empty()) return 1;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  // In the root, cwd is just "/", so no second slash is added.
  std::string pattern = std::string(cwd) + (cwd[1] ? "/" : "") + ".zorvex-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return 0;
  work_dir = name.data();
  // Only this run puts files there, under the names it builds.
  set_exact_directory(work_dir);
  std::atexit(work_dir_remove);
  return 1;
}

std::string work_path(const char* name) {
  if (work_dir.empty()) return name;
  return work_dir + "/" + name;
}

void work_dir_remove() {
  if (work_dir.empty()) return;
  if (DIR* dir = opendir(work_dir.c_str())) {
    // Names are gathered first, so that deleting does not disturb the listing.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string n = entry->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    for (const auto& n : names) unlink((work_dir + "/" + n).c_str());
  }
  rmdir(work_dir.c_str());
  work_dir.clear();
  set_exact_directory("");
}
