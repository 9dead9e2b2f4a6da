// What is looked at before any work, so that a run that cannot end well
// ends at once and nothing of the user's is lost: the animation replaces
// none of its own inputs and no file that is not an animation, its name
// and /F agree on its format, the palette file opens, and the animation
// can be made where it is to go.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/run_settings.h"

// Once the options are read. An output named .FLC asks for an FLC as /F
// alone does (a note says so); /F and a name .FLI contradict each other.
// An empty result goes on; any other is the refusal to print.
std::string settle_output_format(RunSettings& settings);

// The output is none of the run's inputs (a picture, the list file named
// `list_name`, the palette file, the clip), compared by the files the
// names lead to; an existing output is an FLI or FLC animation (or empty).
// An empty result goes on; any other is the refusal to print.
std::string check_run_files(const RunSettings& settings, const std::string& list_name);

// The message for a numbered picture that does not open: one that is not
// there cannot be found; one that is there says why it does not open.
std::string unopened_picture_message(const std::string& name);

// At start-up, before the first frame: the palette file (/P) opens. 0
// after saying why not, with its name.
int check_palette_file(const RunSettings& settings);

// At start-up: the animation could take its name at the end (its folder
// is there and may be written, the name is not too long for it). 0 after
// saying why not.
int check_output_writable(const std::string& output_name);

// What a file of `size` bytes is, told by its first bytes (`head`, up to
// FILE_HEAD_BYTES) and its last ones (`tail`, up to FILE_TAIL_BYTES, where
// a Targa picture may sign itself): "an MP4 or QuickTime video", "a text
// file"; empty when it is of no kind known here.
constexpr std::size_t FILE_HEAD_BYTES = 512;
constexpr std::size_t FILE_TAIL_BYTES = 26;
std::string file_kind(const std::string& head, const std::string& tail, uint64_t size);
// An FLI or FLC animation, told by the magic number of its header.
bool is_animation(const std::string& head);
