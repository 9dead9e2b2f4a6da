// The program's entry: the command line, the frame list and the names.
#pragma once
#include <cstdint>
#include <string>

[[noreturn]] void zorvex_main(int argc, char** argv);

int make_file_name(std::string& text, const char* extension);   // 1, -2 empty, -1 bad drive
int parse_signed_decimal(const char* text, int16_t* value);    // 1, or -1
int read_list_line(std::string* name);                          // 1, or 0 at end of file
void print_banner();

// 1 when the command line was refused (usage screen or one of its messages).
extern int command_line_refused;
