// libFuzzer target for the Targa reader: any bytes as a picture file, loaded
// and read line by line a second time, as the frame pipeline does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory/arena.h"
#include "picture/targa_reader.h"

namespace {

std::string picture_path;

void prepare() {
  // No keys for the cancel check, no message noise.
  const int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  close(null_fd);
  if (!arena_init_with(1u << 24)) std::abort();
  char dir[] = "/tmp/zorvex-fuzz-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  picture_path = std::string(dir) + "/fuzz.tga";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (prepare(), true);
  (void)ready;
  FILE* file = std::fopen(picture_path.c_str(), "wb");
  if (!file) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  if (load_picture(picture_path.c_str(), kind_targa) && rewind_targa()) {
    for (int16_t i = 0; i < targa_height(); ++i) {
      if (!read_targa_line()) break;
      targa_alpha_line();   // as transparent pixels (/T) ask for it
    }
  }
  close_picture();
  return 0;
}
