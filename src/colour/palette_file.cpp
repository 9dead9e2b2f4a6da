// The user palette file (/P): its first 768 bytes are the palette, 256
// entries of red, green, blue (0 to 63) in index order; anything after them
// is ignored, and the values are taken as they stand.
#include <cstdio>
#include <string>

#include "colour/palette_select.h"
#include "platform/names.h"
#include "stage/report.h"

int read_palette_file(const std::string& name, PaletteChoice* choice) {
  std::string path = resolve_name(name);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    report_message("Can't open user-defined palette file");
    return 0;
  }
  size_t got = std::fread(choice->colours, 1, PALETTE_BYTES, file);
  std::fclose(file);
  if (got < size_t(PALETTE_BYTES)) {
    report_message("Invalid palette file");
    return 0;
  }
  choice->entries = PALETTE_ENTRIES;
  return 1;
}
