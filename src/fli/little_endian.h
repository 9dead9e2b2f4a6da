// The FLI and FLC formats store every number little-endian, whatever the
// machine's own order.
#pragma once
#include <cstdint>

inline void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The same, giving the place after the field: for data written in order.
inline uint8_t* append_u16(uint8_t* at, uint32_t value) {
  put_u16(at, value);
  return at + 2;
}

inline void put_u32(uint8_t* at, uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

inline uint32_t get_u16(const uint8_t* at) { return at[0] | (static_cast<uint32_t>(at[1]) << 8); }

inline uint32_t get_u32(const uint8_t* at) { return get_u16(at) | (get_u16(at + 2) << 16); }
