// The user palette file (/P): its first 768 bytes are the palette, 256
// entries of red, green, blue (0 to 63) in index order; anything after them
// is ignored, and the values are taken as they stand.
#include <cstdio>
#include <string>

#include "colour/fitting.h"
#include "driver/run_settings.h"
#include "platform/names.h"
#include "ui/messages.h"

int read_palette_file(Rgb* palette) {
  std::string name = resolve_name(run_settings.palette_name);
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (!file) {
    message_box("Can't open user-defined palette file");
    return 0;
  }
  size_t got = std::fread(palette, 1, PALETTE_BYTES, file);
  std::fclose(file);
  if (got < size_t(PALETTE_BYTES)) {
    message_box("Invalid palette file");
    return 0;
  }
  return 1;
}
