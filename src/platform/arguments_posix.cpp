/*
 * Copies the argument bytes unchanged, taking them as UTF-8 already.
 */
#include "platform/arguments.h"

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }
