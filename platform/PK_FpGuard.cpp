#include "platform/PK_FpGuard.h"

PK_FpState PK_Fp_Save() {
  PK_FpState state;
  __asm__ __volatile__("fnstcw %0" : "=m"(state.x87ControlWord));
  __asm__ __volatile__("stmxcsr %0" : "=m"(state.mxcsr));
  return state;
}

void PK_Fp_Restore(const PK_FpState& state) {
  uint16_t cw = state.x87ControlWord;
  uint32_t csr = state.mxcsr;
  // Pending x87 exceptions raised under the engine's masks must not fire when
  // the caller's masks come back: clear them before loading its word.
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
}

void PK_Fp_SetEngineState() {
  uint16_t cw = PK_FP_ENGINE_X87;
  uint32_t csr = PK_FP_ENGINE_MXCSR;
  __asm__ __volatile__("fnclex");
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
  __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
}
