#pragma once
// Shared by the fuzz targets: a failed invariant aborts, which libFuzzer reports with the input
// that broke it (and the replay test reports as a crash of its seed).

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define KESTRO_FUZZ_CHECK(condition)                                                       \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "invariant failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

namespace kestro::fuzz {

inline std::string_view text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kestro::fuzz
