// Every message and question of the program: printed lines and console keys
// in text mode, boxes on the graphics display.
#pragma once

void message_box(const char* text);
int continue_box(const char* const* lines);   // null-terminated list; 1, or -1 (no box)
int ask_yes_no(const char* text);             // 1 yes, 0 no, -1 no box
int yes_no_box(const char* const* lines);
int text_yes_no();
void draw_frame_status();
// While on, the frame status line tells of the first pass of one palette for
// the whole animation (/G) instead of the frame's conversion.
void set_colour_pass_status(bool on);
