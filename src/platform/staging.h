// The animation file is written under a hidden temporary name beside its
// target and renamed over the target only when the run has succeeded; on
// every other ending it is removed and an earlier file is left as it was.
#pragma once
#include <string>

// 1 when a finished animation may take the target's place: nothing of that
// name exists, or a file (or a link) does. A device, a FIFO, a socket or a
// directory of that name would be replaced by the rename, which as root
// turns /dev/null into a plain file: those are never targets.
int staging_target_replaceable(const char* target);
// Why a finished animation could not take the target's place, a line for
// the user in the system's words ("Permission denied", "File name too
// long"); empty when it could. Asked before the work, so that no run
// converts every frame for an animation it cannot keep.
std::string staging_target_problem(const char* target);
int staging_create(const char* target);          // a file handle; 0 on failure
int staging_commit();                            // rename over the target; 1 on success
void staging_discard();                          // remove the unfinished file, if any
// Why the last commit failed, a line for the user; empty when the system
// gave no reason worth telling.
std::string staging_commit_problem();
