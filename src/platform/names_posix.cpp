#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

std::string exact_directory;

// The name of an entry right inside the exact directory.
bool names_exact_entry(const std::string& name) {
  const std::size_t length = exact_directory.size();
  return length > 0 && name.size() > length + 1 && name.compare(0, length, exact_directory) == 0 &&
         name[length] == '/' && name.find_first_of("/\\", length + 1) == std::string::npos;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` that matches `component` regardless of case: the
// exact spelling when it exists, else the lowest match in byte order, else
// the component as given (it names something not there yet).
std::string match_component(const std::string& directory, const std::string& component) {
  std::string prefix = directory.empty() ? "" : directory == "/" ? "/" : directory + "/";
  if (component == "." || component == ".." || exists(prefix + component)) return component;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return component;
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (strcasecmp(candidate.c_str(), component.c_str()) != 0) continue;
    if (!found || candidate < best) best = candidate;
    found = true;
  }
  closedir(dir);
  return found ? best : component;
}

}  // namespace

void set_exact_directory(const std::string& directory) { exact_directory = directory; }

std::string resolve_name(const std::string& name) {
  if (names_exact_entry(name)) return name;
  std::vector<std::string> components;
  std::string current;
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);

  bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  std::string path = absolute ? "/" : "";
  for (const std::string& component : components) {
    std::string matched = match_component(path, component);
    if (path.empty()) path = matched;
    else if (path == "/") path += matched;
    else path += "/" + matched;
  }
  // A trailing separator names a directory; keep it so the system says so.
  if (!name.empty() && (name.back() == '/' || name.back() == '\\') && path != "/") path += "/";
  return path;
}

// Names here have no drive letters.
uint32_t drive_letters() { return 0; }

std::string current_directory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) ? path : "";
}

bool enter_directory(const std::string& directory) { return chdir(directory.c_str()) == 0; }

// Every byte but "/" and NUL is kept as it is typed.
std::string name_end_problem(const std::string&) { return ""; }
