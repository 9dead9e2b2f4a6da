// The program under test, run as a child on either system (the processes
// are process_posix.cpp's or process_windows.cpp's; test_support.cpp keeps
// the file functions alone, which the fuzz targets take without them).
#include "support/test_support.h"

namespace test_support {

RunResult run_zorvex(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{ZORVEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input);
}

}  // namespace test_support
