// The floating-point guard of every export: saves the caller's x87 control word
// and MXCSR, sets round-to-nearest with every exception masked and 64-bit x87
// precision, and restores the caller's state when it goes out of scope.
#pragma once

#include <cstdint>

struct PK_FpState {
  uint16_t x87ControlWord;
  uint32_t mxcsr;
};

// The state the engine runs in.
constexpr uint16_t PK_FP_ENGINE_X87 = 0x037F;    // all masked, nearest, 64-bit precision
constexpr uint32_t PK_FP_ENGINE_MXCSR = 0x1F80;  // all masked, nearest, no flush to zero

PK_FpState PK_Fp_Save();
void PK_Fp_Restore(const PK_FpState& state);
void PK_Fp_SetEngineState();

class PK_FpGuard {
 public:
  PK_FpGuard() : saved_(PK_Fp_Save()) { PK_Fp_SetEngineState(); }
  ~PK_FpGuard() { PK_Fp_Restore(saved_); }
  PK_FpGuard(const PK_FpGuard&) = delete;
  PK_FpGuard& operator=(const PK_FpGuard&) = delete;

 private:
  PK_FpState saved_;
};
