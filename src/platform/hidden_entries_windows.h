// The hidden entries a run makes beside the user's files (its private
// directory, its unfinished animation): a reserved name (platform/
// hidden_names.h), the hidden attribute (a leading dot hides nothing
// here), and a handle the run holds from the moment the entry exists until
// it is gone. The handle is its lock: a sweep opens an entry for itself
// alone, which fails while any run holds it. A run that is killed outright
// leaves its entries behind, but its handles end with it: a later run
// removes every such entry it can open so, never one whose run still lives.
#pragma once
#include <windows.h>

#include <string>

struct HiddenEntry {
  HANDLE handle = INVALID_HANDLE_VALUE;   // open while the entry is this run's
  std::string name;                       // the directory it was made in, then its own name
};

// Made in `directory` ("" for the current one, else ending in a
// separator); false when it cannot be.
bool make_hidden_directory(const std::string& directory, HiddenEntry* entry);
bool make_hidden_file(const std::string& directory, HiddenEntry* entry);

// Removes what runs that no longer live left in that directory.
void remove_leftovers(const std::string& directory);
