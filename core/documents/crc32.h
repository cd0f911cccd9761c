#pragma once
// CRC-32 as zlib and the zip format compute it (ISO-HDLC: reflected polynomial 0xEDB88320, start
// and final XOR 0xFFFFFFFF). Its tables are built once, on first use, safely from any thread.

#include <cstdint>
#include <string_view>

namespace kestro::CRC32 {

// Empty data gives 0; "123456789" gives 0xCBF43926.
std::uint32_t checksum(std::string_view data);

}  // namespace kestro::CRC32
