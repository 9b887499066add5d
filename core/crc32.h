// CRC-32 checksums of byte blocks: the checksums by which game, server and
// peers compare cars, tracks and the program file.
//
// Parameters (the published CRC-32/MPEG-2): polynomial 0x04C11DB7, most
// significant bit first, no reflection, initial register 0xFFFFFFFF, no
// final complement. The check value of the nine bytes "123456789" is
// 0x0376E6E7. This is not zlib's CRC-32, which is reflected and complemented.
//
// `crc32_init` fills the tables once at start-up, before any `crc32`. Large
// blocks are folded with carry-less multiplication where the processor has
// it; the result is the same either way. The tables are read-only after
// `crc32_init`, so `crc32` may then be called from any thread.
#pragma once
#include <cstdint>

void crc32_init();
// The checksum of `length` bytes; a length of 0 or less gives 0xFFFFFFFF.
uint32_t crc32(const void* bytes, int64_t length);
