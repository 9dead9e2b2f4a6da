/*
 * Passes the arguments on; zorvex_main's result is the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return zorvex_main(argc, argv); }
