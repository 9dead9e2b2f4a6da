#include "display/text.h"

#include <cstddef>
#include <cstdio>

#include "display/transfer.h"
#include "display/video.h"

namespace {

// The progress lines and the frame status redraw thousands of cells a
// frame, so each row's bits are walked with a moving mask rather than
// looked up pixel by pixel.
template <bool Opaque>
void paint_bits(int w, int h, int sx, int sy, const uint8_t* bits, int bits_row, int dx, int dy,
                uint8_t* destination, int destination_row, int ink, int paper) {
  if (!clip_to_screen(w, h, sx, sy, dx, dy)) return;
  const auto ink_byte = static_cast<uint8_t>(ink);
  const auto paper_byte = static_cast<uint8_t>(paper);
  for (int r = 0; r < h; ++r) {
    uint8_t* out = destination + static_cast<std::ptrdiff_t>(dy + r) * destination_row + dx;
    const uint8_t* in = bits + static_cast<std::ptrdiff_t>(sy + r) * bits_row + sx / 8;
    unsigned mask = 0x80u >> (sx % 8);
    for (int k = 0; k < w; ++k) {
      if (*in & mask) {
        out[k] = ink_byte;
      } else if (Opaque) {
        out[k] = paper_byte;
      }
      mask >>= 1;
      if (mask == 0) {
        // The next byte is read only when a pixel of it is drawn, so a row
        // that ends on a byte boundary never reads past its image.
        mask = 0x80u;
        ++in;
      }
    }
  }
}

}  // namespace

void blit_bits(int w, int h, int sx, int sy, const uint8_t* bits, int bits_row, int dx, int dy,
               uint8_t* destination, int destination_row, int ink, int paper) {
  paint_bits<true>(w, h, sx, sy, bits, bits_row, dx, dy, destination, destination_row, ink, paper);
}

void blit_bits_transparent(int w, int h, int sx, int sy, const uint8_t* bits, int bits_row, int dx, int dy,
                           uint8_t* destination, int destination_row, int ink, int paper) {
  paint_bits<false>(w, h, sx, sy, bits, bits_row, dx, dy, destination, destination_row, ink, paper);
}

void draw_text(const char* text, int x, int y, int ink, BitBlit bit_blit, int paper) {
  if (graphics_on != 1) {
    for (const char* p = text; *p; ++p) {
      char c = *p;
      std::putchar(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    std::putchar('\n');
    std::fflush(stdout);
    return;
  }
  for (const char* p = text; *p; ++p, x += FONT_CELL) {
    // Cells from column 320 on are wholly off the screen, and so are all
    // that follow: stop before x could grow without bound on a long text.
    if (x >= FLI_FRAME.width) break;
    int c = static_cast<unsigned char>(*p);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    bit_blit(FONT_CELL, FONT_CELL, FONT_CELL * c, 0, system_font, FONT_ROW_BYTES, x, y + 1,
             screen_raster.pixels, screen_raster.bytes_per_row, ink, paper);
  }
}

void draw_progress_line(int row, const char* text) {
  if (graphics_on != 1) return;
  draw_text(text, 0, row, ui_colours[0], blit_bits, ui_colours[2]);
}
