// libFuzzer target: any bytes as a palette file (/P). The parsing of the
// text, RIFF and PNG formats works on the bytes alone; every reading must
// come back with 6-bit entries, or with no format at all.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "colour/palette_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PaletteReading reading = read_palette_bytes(std::span<const uint8_t>(data, size));
  if (reading.format == PaletteFormat::none) return 0;
  if (reading.colours < 1) std::abort();
  for (const Rgb& entry : reading.palette)
    if (entry.red > 63 || entry.green > 63 || entry.blue > 63) std::abort();
  return 0;
}
