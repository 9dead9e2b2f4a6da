// Small block routines over plain byte addresses, forward from the first
// byte; source before destination in the arguments.
#pragma once
#include <cstdint>

void fill_words(uint16_t value, void* destination, uint16_t count);
void move_bytes(const void* source, void* destination, uint16_t n);
void move_even_bytes(const void* source, void* destination, uint16_t n);
void move_words(const void* source, void* destination, uint16_t count);
void zero_bytes(void* destination, uint32_t n);
void* align_even(void* address);
uint8_t* align_even(uint8_t* address);
