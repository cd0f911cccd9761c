/*
 * Runs vzeroupper when a once-only CPU check finds AVX; the target attribute permits the
 * instruction without enabling AVX file-wide.
 */
#include "app/hud/vector_state.h"

namespace kestro {

#if defined(__x86_64__) && defined(__GNUC__)

__attribute__((target("avx"))) static void zeroUpper() { __builtin_ia32_vzeroupper(); }

void settleVectorState() {
  static const bool hasAvx = __builtin_cpu_supports("avx");
  if (hasAvx) zeroUpper();
}

#else

void settleVectorState() {}

#endif

}  // namespace kestro
