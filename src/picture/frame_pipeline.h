// Turns the loaded picture into the 320 x 200 frame in current_picture.
#pragma once
#include <cstdint>

constexpr int16_t FRAME_WIDTH = 320;
constexpr int16_t FRAME_HEIGHT = 200;

int convert_frame();
