// Every message and question of the program: printed lines and console keys
// in text mode, boxes on the graphics display.
#pragma once
#include "stage/report.h"

void message_box(const char* text);
int continue_box(const char* const* lines);   // null-terminated list; 1, or -1 (no box)
int ask_yes_no(const char* text);             // 1 yes, 0 no, -1 no box
int yes_no_box(const char* const* lines);
int text_yes_no();
// "Processing frame shown of total": a line of the screen, or printed.
// colour_pass: the line tells of the first pass of one palette for the
// whole animation (/G) instead of the frame's conversion.
void draw_frame_status(int shown, int total, bool colour_pass = false);

// The run's sink for the stages' messages: a box with a Continue button on
// the graphics display, printed lines in text mode.
MessageSink* display_message_sink();
