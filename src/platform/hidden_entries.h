// The hidden entries a run makes beside the user's files (its private
// directory, its unfinished animation): a short reserved name, legal
// wherever the user's own names are, and a lock (flock) the run holds from
// the moment the entry exists until it is gone. A run that is killed outright
// (SIGKILL, a crash) cannot remove them, but its locks end with it: a later
// run removes every such entry whose lock it can take, never one whose run
// still lives.
#pragma once
#include <string>

#include "platform/hidden_names.h"

struct HiddenEntry {
  int fd = -1;        // open and locked while the entry is this run's
  std::string name;   // within the directory it was made in
};

// Made in the directory of `parent_fd`; false when it cannot be.
bool make_hidden_directory(int parent_fd, HiddenEntry* entry);
bool make_hidden_file(int parent_fd, HiddenEntry* entry);

// Removes what runs that no longer live left in that directory.
void remove_leftovers(int parent_fd);

// A descriptor moved above 0, 1 and 2 (closed as it is, with the standard
// streams shut a new file would take their place); errno kept on failure.
int keep_off_standard(int fd);
