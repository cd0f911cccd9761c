#include "core/memory/memory_id.h"

#include <cstdint>
#include <random>

namespace kestro {

std::string newMemoryID() {
  static thread_local std::mt19937_64 engine{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::uint64_t high = engine();
  std::uint64_t low = engine();
  high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;    // RFC 4122 variant
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  auto put = [&](std::uint64_t word, int firstNibble, int nibbles) {
    for (int i = firstNibble; i < firstNibble + nibbles; ++i) out += kDigits[(word >> (60 - 4 * i)) & 0xF];
  };
  put(high, 0, 8);
  out += '-';
  put(high, 8, 4);
  out += '-';
  put(high, 12, 4);
  out += '-';
  put(low, 0, 4);
  out += '-';
  put(low, 4, 12);
  return out;
}

}  // namespace kestro
