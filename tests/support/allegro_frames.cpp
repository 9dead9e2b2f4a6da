// Plays an FLI or FLC file with Allegro 4's own player, as games built on
// Allegro play their cutscenes, and writes what it shows: for each of the
// frames asked for (the player loops through the ring frame), the frame's
// palette indexes row by row, then its palette as Allegro keeps it (6-bit
// components). Allegro's timer needs its system driver, which needs an X
// display: run under Xvfb.
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: allegro_frames FILE FRAMES\n");
    return 2;
  }
  if (install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) != 0) {
    std::fprintf(stderr, "Allegro does not start: %s\n", allegro_error);
    return 3;
  }
  if (open_fli(argv[1]) != FLI_OK) {
    std::fprintf(stderr, "Allegro's player does not open %s\n", argv[1]);
    return 4;
  }
  const int frames = std::atoi(argv[2]);
  for (int f = 0; f < frames; ++f) {
    const int result = next_fli_frame(1);
    if (result != FLI_OK) {
      std::fprintf(stderr, "Allegro's player stops at frame %d: %d\n", f, result);
      return 5;
    }
    for (int y = 0; y < fli_bitmap->h; ++y) std::fwrite(fli_bitmap->line[y], 1, static_cast<size_t>(fli_bitmap->w), stdout);
    for (const RGB& entry : fli_palette) {
      std::putchar(entry.r);
      std::putchar(entry.g);
      std::putchar(entry.b);
    }
  }
  close_fli();
  return 0;
}
