// The animation file is written under a hidden temporary name beside its
// target and renamed over the target only when the run has succeeded; on
// every other ending it is removed and an earlier file is left as it was.
#pragma once
#include <string>

int staging_create(const char* target);          // a file handle; 0 on failure
int staging_commit();                            // rename over the target; 1 on success
void staging_discard();                          // remove the unfinished file, if any
