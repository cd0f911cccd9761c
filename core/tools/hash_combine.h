#pragma once
// Mixing of field hashes for the tool value types (equal values hash equally).

#include <cstddef>
#include <functional>

namespace kestro {

template <typename T>
inline void hashCombine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace kestro
