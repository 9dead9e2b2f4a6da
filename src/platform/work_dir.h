// The run's private directory for temporary files (the component files and
// frame 0), inside the current directory, hidden and unique, removed at the
// end of every run.
#pragma once
#include <string>

int work_dir_create();                       // 1, or 0 when it cannot be made
std::string work_path(const char* name);     // where a temporary file of that name lives
void work_dir_remove();                      // removes the directory and what it holds
