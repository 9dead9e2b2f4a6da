// What the picture fuzz targets share: quiet standard streams, one picture
// file in a private directory (under TMPDIR, or in /dev/shm when there is
// one) that is removed at exit, the arena, and the check that the arena is
// whole again after each input.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Once per process; the picture file's path comes back.
const std::string& start_fuzz_scratch(const char* picture_file, uint32_t arena_paragraphs);
void write_fuzz_picture(const uint8_t* data, size_t size);
// The arena is whole when its free list is one span over the entire region.
void check_arena_whole();
