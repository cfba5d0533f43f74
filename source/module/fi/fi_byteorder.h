// Numbers assembled byte by byte in a stated byte order, whatever the processor's: the
// operands of test programs (big-endian) and the fields of the formats examined.
#pragma once

#include <cstdint>

inline uint16_t FIBigEndian16(const unsigned char *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t FIBigEndian32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint16_t FILittleEndian16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t FILittleEndian32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
