#pragma once
// Whether the test program is a sanitized build, and what follows for its waits. Free of the test
// framework, so that benchmarks and tools that start the real program can use it too.

#include <chrono>

namespace kestro::testing {

// Whether this program's memory comes from a sanitizer's allocator, whose resident memory says
// little of what the code holds: AddressSanitizer keeps freed blocks in quarantine (hundreds of
// megabytes while a flood is read and dropped) and lays redzones around every block;
// ThreadSanitizer's shadow memory grows with every byte touched.
inline constexpr bool kSanitizerAllocator =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// How much longer the real program takes to reach a step in a sanitized build: its launch and
// its first windows on a busy machine ran past waits that hold plain. Sanitized trees give
// whole-program CTest entries the same factor.
inline constexpr int kSanitizedSlowdown = kSanitizerAllocator ? 3 : 1;

}  // namespace kestro::testing
