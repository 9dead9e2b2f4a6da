#include "colour/palette_formats.h"

#include <spng.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr size_t RAW_BYTES = PALETTE_BYTES;
constexpr size_t ACT_BYTES = PALETTE_BYTES + 4;
constexpr uint8_t SIX_BIT_MAX = 63;
constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Only the chunks before the palette are read; a palette file carries no
// reason for large ones, so these stay small.
constexpr size_t PNG_PALETTE_CHUNK_BYTES = size_t{1} << 20;
constexpr size_t PNG_PALETTE_CACHE_BYTES = size_t{4} << 20;

struct Colour8 {
  uint8_t red, green, blue;
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return le16(p) | (static_cast<uint32_t>(le16(p + 2)) << 16); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint8_t widen(uint8_t six) { return static_cast<uint8_t>(six << 2 | six >> 4); }

bool starts_with(std::span<const uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// The listed colours, 8-bit, into a reading: >> 2, the rest of the 256
// entries copies of the first.
PaletteReading from_eight_bit(PaletteFormat format, const std::vector<Colour8>& colours) {
  PaletteReading reading;
  if (colours.empty()) return reading;
  reading.format = format;
  reading.colours = static_cast<int>(colours.size());
  const size_t used = std::min<size_t>(colours.size(), PALETTE_ENTRIES);
  for (size_t i = 0; i < PALETTE_ENTRIES; ++i) {
    const Colour8& c = colours[i < used ? i : 0];
    reading.palette[i] = Rgb{static_cast<uint8_t>(c.red >> 2), static_cast<uint8_t>(c.green >> 2),
                             static_cast<uint8_t>(c.blue >> 2)};
    reading.palette8[i] = Rgb8{c.red, c.green, c.blue};
  }
  return reading;
}

std::vector<Colour8> raw_colours(std::span<const uint8_t> bytes, size_t count) {
  std::vector<Colour8> colours(count);
  for (size_t i = 0; i < count; ++i) colours[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
  return colours;
}

// ---- raw files -------------------------------------------------------------

bool all_six_bit(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.begin() + RAW_BYTES, [](uint8_t v) { return v <= SIX_BIT_MAX; });
}

PaletteReading read_six_bit(std::span<const uint8_t> bytes) {
  PaletteReading reading;
  reading.format = PaletteFormat::six_bit_raw;
  reading.colours = PALETTE_ENTRIES;
  std::memcpy(reading.palette.data(), bytes.data(), RAW_BYTES);
  for (size_t i = 0; i < PALETTE_ENTRIES; ++i) {
    const Rgb& c = reading.palette[i];
    reading.palette8[i] = Rgb8{widen(c.red), widen(c.green), widen(c.blue)};
  }
  return reading;
}

// Photoshop writes the count of colours used and the transparent index
// (0xFFFF for none) after the 256 entries of a 772-byte file.
PaletteReading read_eight_bit(std::span<const uint8_t> bytes) {
  if (bytes.size() == ACT_BYTES) {
    const uint16_t count = be16(bytes.data() + RAW_BYTES);
    const uint16_t transparent = be16(bytes.data() + RAW_BYTES + 2);
    if (count >= 1 && count <= PALETTE_ENTRIES && (transparent == 0xFFFF || transparent < PALETTE_ENTRIES))
      return from_eight_bit(PaletteFormat::photoshop_act, raw_colours(bytes, count));
  }
  return from_eight_bit(PaletteFormat::eight_bit_raw, raw_colours(bytes, PALETTE_ENTRIES));
}

// ---- RIFF ------------------------------------------------------------------

// "RIFF" u32 size "PAL ", then chunks of a 4-byte id, u32 size and data
// padded to an even length; the colours are in the "data" chunk.
PaletteReading read_riff(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data() + 8, "PAL ", 4) != 0) return {};
  const size_t end = std::min<size_t>(bytes.size(), size_t{le32(bytes.data() + 4)} + 8);
  size_t at = 12;
  while (at + 8 <= end) {
    const uint8_t* chunk = bytes.data() + at;
    const size_t size = le32(chunk + 4);
    if (size > end - at - 8) return {};
    if (std::memcmp(chunk, "data", 4) == 0) {
      if (size < 4) return {};
      const size_t count = le16(chunk + 10);
      if (count > (size - 4) / 4) return {};
      std::vector<Colour8> colours(count);
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* entry = chunk + 12 + 4 * i;
        colours[i] = {entry[0], entry[1], entry[2]};
      }
      return from_eight_bit(PaletteFormat::riff, colours);
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// ---- text ------------------------------------------------------------------

// The file's lines without their line ends and trailing blanks; a UTF-8
// byte order mark before the first is dropped.
std::vector<std::string_view> text_lines(std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return lines;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void skip_blanks(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
}

// A whole number of at most `most`, after blanks; none when the text holds
// something else there.
std::optional<unsigned> take_number(std::string_view& text, unsigned most) {
  skip_blanks(text);
  unsigned value = 0;
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + static_cast<unsigned>(text[digits] - '0');
    if (value > most) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || (digits < text.size() && !is_blank(text[digits]))) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

// "red green blue" at the start of a line; what follows is the caller's.
std::optional<Colour8> take_colour(std::string_view& line) {
  const auto red = take_number(line, 255);
  const auto green = red ? take_number(line, 255) : std::nullopt;
  const auto blue = green ? take_number(line, 255) : std::nullopt;
  if (!blue) return std::nullopt;
  return Colour8{static_cast<uint8_t>(*red), static_cast<uint8_t>(*green), static_cast<uint8_t>(*blue)};
}

// JASC-PAL, 0100, the count, then count colour lines (a fourth number, the
// alpha some programs add, is allowed and ignored).
PaletteReading read_jasc(std::span<const uint8_t> bytes) {
  const auto lines = text_lines(bytes);
  if (lines.size() < 3 || lines[0] != "JASC-PAL" || lines[1] != "0100") return {};
  std::string_view count_line = lines[2];
  const auto count = take_number(count_line, 65535);
  if (!count || !count_line.empty() || *count == 0 || lines.size() < 3 + size_t{*count}) return {};
  std::vector<Colour8> colours;
  for (size_t i = 0; i < *count; ++i) {
    std::string_view line = lines[3 + i];
    const auto colour = take_colour(line);
    if (!colour) return {};
    if (!line.empty() && (!take_number(line, 255) || !line.empty())) return {};
    colours.push_back(*colour);
  }
  return from_eight_bit(PaletteFormat::jasc_pal, colours);
}

// GIMP Palette, then header lines, comments, blank lines and colour lines;
// a colour line may end with the colour's name.
PaletteReading read_gimp(std::span<const uint8_t> bytes) {
  const auto lines = text_lines(bytes);
  if (lines.empty() || lines[0] != "GIMP Palette") return {};
  std::vector<Colour8> colours;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    skip_blanks(line);
    if (line.empty() || line.front() == '#' || line.starts_with("Name:") || line.starts_with("Columns:")) continue;
    const auto colour = take_colour(line);
    if (!colour) return {};
    colours.push_back(*colour);
  }
  return from_eight_bit(PaletteFormat::gimp, colours);
}

// ---- PNG -------------------------------------------------------------------

PaletteReading read_png(std::span<const uint8_t> bytes) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return {};
  spng_set_chunk_limits(ctx, PNG_PALETTE_CHUNK_BYTES, PNG_PALETTE_CACHE_BYTES);
  PaletteReading reading;
  spng_ihdr ihdr{};
  spng_plte plte{};
  if (spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
      ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && spng_get_plte(ctx, &plte) == 0) {
    std::vector<Colour8> colours(std::min<uint32_t>(plte.n_entries, PALETTE_ENTRIES));
    for (size_t i = 0; i < colours.size(); ++i)
      colours[i] = {plte.entries[i].red, plte.entries[i].green, plte.entries[i].blue};
    reading = from_eight_bit(PaletteFormat::png, colours);
  }
  spng_ctx_free(ctx);
  return reading;
}

}  // namespace

PaletteReading read_palette_bytes(std::span<const uint8_t> bytes) {
  // First, so that every file read before as a 6-bit palette still is.
  if (bytes.size() >= RAW_BYTES && all_six_bit(bytes)) return read_six_bit(bytes);
  if (starts_with(bytes, std::string_view(reinterpret_cast<const char*>(PNG_SIGNATURE), sizeof PNG_SIGNATURE)))
    return read_png(bytes);
  if (starts_with(bytes, "RIFF")) return read_riff(bytes);
  if (starts_with(bytes, "JASC-PAL")) return read_jasc(bytes);
  if (starts_with(bytes, "GIMP Palette")) return read_gimp(bytes);
  if (starts_with(bytes, "\xEF\xBB\xBFJASC-PAL")) return read_jasc(bytes);
  if (starts_with(bytes, "\xEF\xBB\xBFGIMP Palette")) return read_gimp(bytes);
  if (bytes.size() >= RAW_BYTES) return read_eight_bit(bytes);
  return {};
}

const char* palette_format_name(PaletteFormat format) {
  switch (format) {
    case PaletteFormat::six_bit_raw: return "6-bit raw";
    case PaletteFormat::eight_bit_raw: return "8-bit raw";
    case PaletteFormat::photoshop_act: return "Photoshop ACT";
    case PaletteFormat::jasc_pal: return "JASC-PAL";
    case PaletteFormat::gimp: return "GIMP";
    case PaletteFormat::riff: return "RIFF";
    case PaletteFormat::png: return "PNG";
    case PaletteFormat::none: break;
  }
  return "unknown";
}
