#include "driver/command_line.h"

int main(int argc, char** argv) { zorvex_main(argc, argv); }
