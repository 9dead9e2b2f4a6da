// A web page loads no library of the machine's: a clip, which needs
// FFmpeg's, is refused with these words.
#include "platform/library.h"

std::string library_file_name(const char* name, int major_version) {
  return std::string("lib") + name + ".so." + std::to_string(major_version);
}

void* library_load(const std::string&, std::string* problem) {
  *problem = "a web page loads no library";
  return nullptr;
}

void* library_symbol(void*, const char*) { return nullptr; }

const char* library_missing_hint() {
  return "video is not yet supported in the page: convert the clip to numbered pictures (PNG or Targa) and give those";
}
