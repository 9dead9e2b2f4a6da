#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/arguments.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = program_arguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return zorvex_main(static_cast<int>(arguments.size()), pointers.data());
}
