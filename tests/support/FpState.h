// Reading and setting the caller-side floating-point state in tests.
#pragma once

#include <cstdint>

struct FpState {
  uint16_t x87;
  uint32_t mxcsr;
  bool operator==(const FpState&) const = default;
};

inline FpState ReadFpState() {
  FpState s;
  __asm__ __volatile__("fnstcw %0" : "=m"(s.x87));
  __asm__ __volatile__("stmxcsr %0" : "=m"(s.mxcsr));
  return s;
}

inline void WriteFpState(FpState s) {
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(s.x87));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(s.mxcsr));
}

// An unusual caller state: divide-by-zero unmasked, rounding toward zero and
// 53-bit precision on the x87; rounding up and flush-to-zero on SSE with
// divide-by-zero unmasked.
constexpr FpState kCallerFpState{0x0E7B, 0x5D80 | 0x8000};
