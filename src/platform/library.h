// Libraries loaded while the program runs (FFmpeg's, when a video is
// named), each from where this system keeps the program's own.
#pragma once
#include <string>

// The file of a library of that name and major version
// ("libavutil.so.57", "avutil-57.dll").
std::string library_file_name(const char* name, int major_version);

// The loaded library, or null with *problem saying why not in the
// system's words. A library stays loaded to the end of the process.
void* library_load(const std::string& file_name, std::string* problem);
void* library_symbol(void* library, const char* name);   // null when it lacks it

// What the user does about a library that is not there.
const char* library_missing_hint();
