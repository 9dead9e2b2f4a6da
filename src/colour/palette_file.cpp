// The user palette file (/P), in any of the formats of palette_formats.h.
// It is read again for every frame, as it always was; a 6-bit file gives
// the palette it always gave.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "colour/palette_formats.h"
#include "colour/palette_select.h"
#include "platform/named_files.h"
#include "platform/names.h"
#include "stage/report.h"

namespace {

// Palette files are a few kilobytes; an indexed PNG has its palette near
// its start. Only this much of a larger file is looked at (a raw palette
// uses its first 768 bytes anyway).
constexpr size_t PALETTE_FILE_MAX_BYTES = size_t{1} << 20;

std::vector<uint8_t> read_start(std::FILE* file) {
  std::vector<uint8_t> bytes;
  size_t got = 0;
  while (got < PALETTE_FILE_MAX_BYTES) {
    bytes.resize(std::min(PALETTE_FILE_MAX_BYTES, got + 65536));
    const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file);
    got += n;
    if (n == 0) break;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

// A raw file is told from a 6-bit one by its values alone, so the user
// hears which it was taken for.
bool palette_format_scaled(PaletteFormat format) {
  return format == PaletteFormat::eight_bit_raw || format == PaletteFormat::photoshop_act;
}

int read_palette_file8(const std::string& name, Rgb8* palette8) {
  std::FILE* file = open_named_stream(resolve_name(name), "rb");
  if (!file) return 0;
  const std::vector<uint8_t> bytes = read_start(file);
  std::fclose(file);
  const PaletteReading reading = read_palette_bytes(bytes);
  if (reading.format == PaletteFormat::none || reading.format == PaletteFormat::six_bit_raw) return 0;
  std::copy(reading.palette8.begin(), reading.palette8.end(), palette8);
  return 1;
}

int read_palette_file(const std::string& name, PaletteChoice* choice, PaletteFormat* format) {
  std::string path = resolve_name(name);
  std::FILE* file = open_named_stream(path, "rb");
  if (!file) {
    report_message("Can't open user-defined palette file");
    return 0;
  }
  const std::vector<uint8_t> bytes = read_start(file);
  std::fclose(file);
  const PaletteReading reading = read_palette_bytes(bytes);
  if (reading.format == PaletteFormat::none) {
    report_message("Invalid palette file");
    return 0;
  }
  std::copy(reading.palette.begin(), reading.palette.end(), choice->colours);
  choice->choose_first(PALETTE_ENTRIES);
  if (format) *format = reading.format;
  return 1;
}
