#include "platform/cpus.h"

#include <windows.h>

#include <bit>

// A process of a machine with more than 64 processors may have threads in
// several processor groups (from Windows 11 every process may run in all
// of them): then its affinity is the processors of each group it spans.
// In one group, its affinity mask counts, as start /affinity sets it.
int usable_cpus() {
  USHORT groups[64];
  USHORT group_count = 64;
  if (GetProcessGroupAffinity(GetCurrentProcess(), &group_count, groups) && group_count > 1) {
    DWORD total = 0;
    for (USHORT i = 0; i < group_count; ++i) total += GetActiveProcessorCount(groups[i]);
    if (total > 0) return static_cast<int>(total);
  }
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::popcount(static_cast<unsigned long long>(process));
  }
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 0 ? static_cast<int>(all) : 1;
}
