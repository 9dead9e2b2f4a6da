// The program with the plain colour forms, the reference that the fast ones
// must equal byte for byte: run-bench compiles the benchmark sequence with
// both and compares the files. Not installed; users have no such switch.
#include "colour/colour_internal.h"
#include "driver/driver.h"

int main(int argc, char** argv) {
  colour_use_reference_forms(true);
  return zorvex_main(argc, argv);
}
