#include "driver/picture_names.h"

#include <cstdio>

#include "files/file_layer.h"
#include "platform/signals.h"

namespace {

bool opens_for_reading(const std::string& name) {
  FileHandle handle = file_open(name.c_str(), 0);
  if (handle == 0) return false;
  file_close(handle);
  return true;
}

std::string numbered_name(const std::string& prefix, int number, const char* extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return prefix + digits + extension;
}

}  // namespace

std::string numbered_picture_name(const std::string& prefix, int number) {
  std::string targa = numbered_name(prefix, number, ".TGA");
  // An open broken off by a signal says nothing of the file: no PNG is
  // looked for, and the caller ends the run.
  if (opens_for_reading(targa) || signal_received()) return targa;
  std::string png = numbered_name(prefix, number, ".PNG");
  if (opens_for_reading(png)) return png;
  return targa;
}
