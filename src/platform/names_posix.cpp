#include "platform/names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/letter_case.h"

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

// Whether two names differ in the case of ASCII letters alone, as they
// were compared before every letter was.
bool same_ignoring_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The entry of `directory` that matches `component` regardless of case: the
// exact spelling when it exists, else the lowest in byte order of the
// entries that differ in the case of ASCII letters alone, else the lowest
// of those that differ in the case of any letter (Unicode's folding, so
// "ZÖRVEX.PNG" finds "zörvex.png" as on Windows), else the component as
// given (it names something not there yet). The middle step keeps every
// name that was found before folding covered every letter finding the
// same file: a Kelvin sign folds to "k", a long s to "s".
std::string match_component(const std::string& directory, const std::string& component) {
  std::string prefix = directory.empty() ? "" : directory == "/" ? "/" : directory + "/";
  if (component == "." || component == ".." || exists(prefix + component)) return component;
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return component;
  std::string best_ascii, best_any;
  bool found_ascii = false, found_any = false;
  while (dirent* entry = readdir(dir)) {
    const std::string candidate = entry->d_name;
    if (same_ignoring_ascii_case(candidate, component)) {
      if (!found_ascii || candidate < best_ascii) best_ascii = candidate;
      found_ascii = true;
    } else if (!found_ascii && same_ignoring_case(candidate, component)) {
      if (!found_any || candidate < best_any) best_any = candidate;
      found_any = true;
    }
  }
  closedir(dir);
  return found_ascii ? best_ascii : found_any ? best_any : component;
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

// A name here is the bytes it is, whatever text they are.
std::vector<std::string> code_page_readings(const std::string&) { return {}; }

// Every byte but "/" and NUL is kept as it is typed.
std::string name_end_problem(const std::string&) { return ""; }
