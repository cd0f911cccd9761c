#pragma once
// Some of Qt's vectorised image routines (QImage::fill among them) return with the upper halves
// of the AVX registers still in use; on the Xeons we measured, the scalar floating-point code that
// follows then ran about four times slower until the next clean-up. The frame timers call this
// before stepping a simulation. A no-op where the CPU has no AVX.

namespace kestro {

void settleVectorState();

}  // namespace kestro
