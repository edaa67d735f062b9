// Which processor forms of the Tarn21 kernels may be picked: one process-wide
// flags word worked out once (bit 0: 64-bit integer lanes, bit 1: 128-bit SSE
// integer lanes), and a mask that hides bits from every later pick.
#pragma once

#include <cstdint>

constexpr uint32_t TN21_CPU_MMX = 1;
constexpr uint32_t TN21_CPU_SSE = 2;

// Detected flags AND NOT the disable mask; detection runs once, on the first call.
uint32_t TN21_GetProcessorFlags();
// Sets or clears bits of the disable mask.
void TN21_DisableProcessorFlags(uint32_t bits);
void TN21_EnableProcessorFlags(uint32_t bits);
