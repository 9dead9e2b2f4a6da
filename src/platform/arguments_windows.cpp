#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/wide_names_windows.h"

// The arguments in the program's code page would lose every character
// outside it: they are taken from the wide command line instead.
std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8_text(wide[i]));
  LocalFree(wide);
  return arguments;
}
