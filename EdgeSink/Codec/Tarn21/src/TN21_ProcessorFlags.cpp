#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"

#include <atomic>

namespace {

std::atomic<uint32_t> disableMask{0};

uint32_t detect() {
  uint32_t flags = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("mmx")) flags |= TN21_CPU_MMX;
  // Either SSE trial succeeding makes the 128-bit forms usable.
  if (__builtin_cpu_supports("sse") || __builtin_cpu_supports("sse2")) flags |= TN21_CPU_SSE;
#endif
  return flags;
}

}  // namespace

uint32_t TN21_GetProcessorFlags() {
  // A function-local static is initialised once, also under concurrent first calls.
  static const uint32_t detected = detect();
  return detected & ~disableMask.load(std::memory_order_relaxed);
}

void TN21_DisableProcessorFlags(uint32_t bits) {
  disableMask.fetch_or(bits, std::memory_order_relaxed);
}

void TN21_EnableProcessorFlags(uint32_t bits) {
  disableMask.fetch_and(~bits, std::memory_order_relaxed);
}
