#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/driver.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = program_arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int count = static_cast<int>(arguments.size());
  // Asked for help or the version, the program answers and does nothing else.
  const int answered = answer_help_or_version(count, pointers.data());
  if (answered >= 0) return answered;
  return zorvex_main(count, pointers.data());
}
