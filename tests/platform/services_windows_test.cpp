// The smaller Windows services: libraries from the program's folder only,
// the processors of the process's affinity, the arena's region committed
// as used, and keys from a pipe.
#include <gtest/gtest.h>

#include <windows.h>

#include <bit>
#include <cstdlib>
#include <string>

#include "platform/cpus.h"
#include "platform/library.h"
#include "platform/region.h"
#include "platform/windows_test_support.h"
#include "support/test_support.h"

namespace {

// zorvexprobe-1.dll is built beside this program, zorvexelsewhere-1.dll in
// the folder "elsewhere" below it, which the test makes the current
// directory and puts first on PATH: a library of the program's is loaded
// from the program's folder, never from those.
TEST(LibraryWindows, LoadedFromTheProgramsFolderOnly) {
  const std::string elsewhere = windows_test::folder_of_program() + "elsewhere";
  ASSERT_NE(windows_test::attributes(elsewhere + "\\zorvexelsewhere-1.dll"), INVALID_FILE_ATTRIBUTES);
  wchar_t previous[MAX_PATH * 4];
  GetCurrentDirectoryW(MAX_PATH * 4, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(windows_test::wide(elsewhere).c_str()));
  const char* path = std::getenv("PATH");
  const std::string old_path = path ? path : "";
  _putenv_s("PATH", (elsewhere + ";" + old_path).c_str());

  EXPECT_EQ(library_file_name("zorvexprobe", 1), "zorvexprobe-1.dll");
  std::string problem;
  EXPECT_EQ(library_load(library_file_name("zorvexelsewhere", 1), &problem), nullptr);
  EXPECT_NE(problem.find("looked for in"), std::string::npos) << problem;
  void* beside = library_load(library_file_name("zorvexprobe", 1), &problem);
  ASSERT_NE(beside, nullptr) << problem;
  auto probe = reinterpret_cast<int (*)()>(library_symbol(beside, "zorvex_probe"));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  EXPECT_EQ(library_symbol(beside, "no_such_entry"), nullptr);

  _putenv_s("PATH", old_path.c_str());
  SetCurrentDirectoryW(previous);
}

TEST(CpusWindows, TheProcessesAffinity) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_EQ(usable_cpus(), std::popcount(static_cast<unsigned long long>(process)));
  if (std::popcount(static_cast<unsigned long long>(system)) < 2) GTEST_SKIP() << "one processor: no affinity to narrow";
  const DWORD_PTR lowest = system & (~system + 1);
  const DWORD_PTR two = lowest | ((system & ~lowest) & (~(system & ~lowest) + 1));
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), two));
  EXPECT_EQ(usable_cpus(), 2);
  SetProcessAffinityMask(GetCurrentProcess(), process);
}

DWORD page_state(void* at) {
  MEMORY_BASIC_INFORMATION information{};
  VirtualQuery(at, &information, sizeof information);
  return information.State;
}

TEST(RegionWindows, ReservedThenCommittedAsUsed) {
  constexpr uint64_t GIB = 1ull << 30;
  auto* region = static_cast<uint8_t*>(region_reserve(4 * GIB));
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(page_state(region), static_cast<DWORD>(MEM_RESERVE));
  ASSERT_TRUE(region_commit(region + 100, 10000));
  region[100] = 1;
  region[10099] = 2;
  EXPECT_EQ(page_state(region + 8192), static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(page_state(region + GIB), static_cast<DWORD>(MEM_RESERVE));
  // Below what is committed costs nothing more.
  EXPECT_TRUE(region_commit(region, 64));
  ASSERT_TRUE(region_commit(region + 3 * GIB, 16));
  region[3 * GIB] = 3;
  region_release(region, 4 * GIB);
}

// A pipe gives its bytes as the keys, as on Linux: ESC, then the answer.
TEST(ConsoleWindows, KeysFromAPipe) {
  test_support::ScratchDir dir;
  windows_test::write_pictures("BLY", 3, 64, 40);
  const test_support::RunResult stopped = test_support::run_zorvex({"3", "bly", "fun"}, "\x1by");
  EXPECT_EQ(stopped.status, 1) << stopped.out;
  EXPECT_NE(stopped.out.find("Stop this compliation?"), std::string::npos) << stopped.out;
  EXPECT_EQ(windows_test::attributes("FUN.FLI"), INVALID_FILE_ATTRIBUTES);
  const test_support::RunResult going_on = test_support::run_zorvex({"3", "bly", "fun"}, "\x1bn");
  EXPECT_EQ(going_on.status, 0) << going_on.out;
  // No key is waited for at the end of a run whose input is a pipe.
  EXPECT_EQ(going_on.out.find("Press any key to close"), std::string::npos);
}

}  // namespace
