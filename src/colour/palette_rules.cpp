/*
 * Scans the reserved flags alone; a transparent entry counts only if flagged there.
 */
#include "colour/palette_rules.h"

bool any_reserved(const PaletteRules& rules) {
  for (bool r : rules.reserved)
    if (r) return true;
  return false;
}

// With nothing reserved, index must have room for PALETTE_ENTRIES values.
int free_entries(const PaletteRules& rules, uint8_t* index) {
  int n = 0;
  for (int i = 0; i < PALETTE_ENTRIES; ++i)
    if (!rules.reserved[i]) index[n++] = uint8_t(i);
  return n;
}
