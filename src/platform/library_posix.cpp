/*
 * Loads libraries through the system's dynamic loader, by versioned file name.
 */
#include "platform/library.h"

#include <dlfcn.h>

std::string library_file_name(const char* name, int major_version) {
  return std::string("lib") + name + ".so." + std::to_string(major_version);
}

void* library_load(const std::string& file_name, std::string* problem) {
  // RTLD_NOW makes an unresolved function fail the load here, not a later call; RTLD_LOCAL keeps
  // the symbols out of other libraries' lookups.
  void* library = dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *problem = why ? why : "no reason given";
  }
  return library;
}

void* library_symbol(void* library, const char* name) { return dlsym(library, name); }

const char* library_missing_hint() { return "scripts/install-deps installs it."; }
