/*
 * Implements the recording page-manager interface. Each of the five static operations recovers its
 * owner from the interface pointer and stores one IMGT_InterfaceCall of its kind through record(),
 * which also decides whether the call fails.
 */
#include "doubles/IMGT_RecordingInterface.h"

// Only these five operations are set; the others keep the values holder_{} gave them. owner lets
// self() map the interface pointer back to this object.
IMGT_RecordingInterface::IMGT_RecordingInterface() {
  holder_.owner = this;
  IMG_PageManagerInterfaceOperations& ops = holder_.pmi.operations;
  ops.DrawSpan = &span;
  ops.DrawRectangle = &rectangle;
  ops.DrawTrapezoid = &trapezoid;
  ops.StartAttribute = &startAttribute;
  ops.EndAttribute = &endAttribute;
}

std::vector<IMGT_InterfaceCall> IMGT_RecordingInterface::drawing() const {
  std::vector<IMGT_InterfaceCall> out;
  for (const IMGT_InterfaceCall& c : calls)
    if (c.kind == 'S' || c.kind == 'R' || c.kind == 'T') out.push_back(c);
  return out;
}

IMGT_RecordingInterface* IMGT_RecordingInterface::self(IMG_PageManagerInterface* pmi) {
  return reinterpret_cast<Holder*>(pmi)->owner;
}

int32_t IMGT_RecordingInterface::record(const IMGT_InterfaceCall& call) {
  calls.push_back(call);
  // The 0-based index is taken after the push, so failAt = 0 fails the first call and -1 never
  // matches.
  return static_cast<int32_t>(calls.size()) - 1 == failAt ? -1 : 0;
}

int32_t IMGT_RecordingInterface::span(IMG_PageManagerInterface* pmi, IMG_PMISpan* s) {
  return self(pmi)->record(IMGT_InterfaceCall{'S', *s, {}, 0, 0, {}, 0});
}

int32_t IMGT_RecordingInterface::rectangle(IMG_PageManagerInterface* pmi, IMG_PMIRectangle* r,
                                           uint8_t sx, uint8_t sy) {
  return self(pmi)->record(IMGT_InterfaceCall{'R', {}, *r, sx, sy, {}, 0});
}

int32_t IMGT_RecordingInterface::trapezoid(IMG_PageManagerInterface* pmi, IMG_PMITrapezoid* t) {
  return self(pmi)->record(IMGT_InterfaceCall{'T', {}, {}, 0, 0, *t, 0});
}

int32_t IMGT_RecordingInterface::startAttribute(IMG_PageManagerInterface* pmi, int32_t tag) {
  return self(pmi)->record(IMGT_InterfaceCall{'A', {}, {}, 0, 0, {}, tag});
}

int32_t IMGT_RecordingInterface::endAttribute(IMG_PageManagerInterface* pmi) {
  return self(pmi)->record(IMGT_InterfaceCall{'E', {}, {}, 0, 0, {}, 0});
}
