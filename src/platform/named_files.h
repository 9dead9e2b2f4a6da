// Files reached by a resolved name (platform/names.h) outside the file
// layer's handles: the streams the readers of lists, palettes and PNG
// pictures use, and what a name leads to. Bytes pass as they are, on every
// system: no line ends are translated.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

std::FILE* open_named_stream(const std::string& path, const char* mode);   // null on failure

enum class EntryKind { none, regular, directory, other };

struct EntryStatus {
  EntryKind kind = EntryKind::none;
  uint64_t size = 0;
  std::string problem;   // kind none: why the name leads nowhere, in the system's words
};

// What the name leads to, links followed.
EntryStatus entry_status(const std::string& path);

bool stream_is_directory(std::FILE* stream);

// Why a file does not open for reading, in the system's words ("it is in
// use by another program" where another program's open shuts others out);
// empty when it opens. A FIFO is not waited for.
std::string open_problem(const std::string& path);
