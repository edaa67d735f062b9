// The SSE form of the span coders' line loop (modes 0 and 1). It makes the same
// decisions and writes the same code as the plain loop, which calls the kernels
// one position at a time; this one has the kernels inlined, keeps the bit
// writer in a register, and codes stretches of literal pixels (those that no
// reference repeats) with vector compares: a block of pixels at a time in mode
// 0, and in mode 1 each pixel's exact test, near distances and error spread in
// one pass over its five references.
#pragma once

#include <cstdint>

#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanKernels.h"

// The SSE loop of a kind the span coders take (0, 3, 4, 5, 31, 55), else NULL.
TN21_SpanLoop TN21_SpanLoopSse(int32_t kind);
// Its name, or "" for another function.
const char* TN21_SpanLoopSseName(TN21_SpanLoop member);
