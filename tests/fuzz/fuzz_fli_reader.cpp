// libFuzzer target: any bytes through the tests' strict animation reader,
// which must refuse what does not add up without reading or writing outside
// the input or its pictures.
#include <cstdint>
#include <string>
#include <vector>

#include "support/fli_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  test_support::FliFile file;
  const std::string error = test_support::read_fli(bytes, file);
  // A file read without complaint has frames that all lie inside it.
  if (error.empty()) {
    for (const auto& frame : file.frames) {
      if (frame.offset + uint64_t{frame.size} > bytes.size() || frame.pixels.size() != 64000 ||
          frame.palette.size() != 768)
        __builtin_trap();
    }
  }
  return 0;
}
