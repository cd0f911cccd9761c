#pragma once
// For tests of the packages the builders write (header only): the entries of a stored zip
// archive, read from its local headers, in order.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestro::testing {

inline std::vector<std::pair<std::string, std::string>> storedZipEntries(const std::string& bytes) {
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t at = 0;
  while (at + 30 <= bytes.size() && u32(at) == 0x04034B50u) {
    const std::size_t size = u32(at + 18);
    const std::size_t nameLength = u16(at + 26);
    entries.emplace_back(bytes.substr(at + 30, nameLength), bytes.substr(at + 30 + nameLength, size));
    at += 30 + nameLength + size;
  }
  return entries;
}

inline std::string storedZipEntry(const std::string& bytes, const std::string& name) {
  for (auto& [entry, data] : storedZipEntries(bytes))
    if (entry == name) return data;
  return {};
}

}  // namespace kestro::testing
