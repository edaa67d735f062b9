// A page-manager interface that writes down the drawing calls the geometry
// and the shapes make (spans, rectangles with their shift flags, trapezoids,
// attribute starts and ends) and can fail a chosen call.
#pragma once

#include <cstdint>
#include <vector>

#include "Imager/src/IMG_PageManagerInterface.h"

struct IMGT_InterfaceCall {
  char kind;  // 'S' span, 'R' rectangle, 'T' trapezoid, 'A' attribute start, 'E' attribute end
  IMG_PMISpan span;
  IMG_PMIRectangle rectangle;
  uint8_t shiftX;
  uint8_t shiftY;
  IMG_PMITrapezoid trapezoid;
  int32_t tag;
};

class IMGT_RecordingInterface {
 public:
  IMGT_RecordingInterface();
  IMGT_RecordingInterface(const IMGT_RecordingInterface&) = delete;
  IMGT_RecordingInterface& operator=(const IMGT_RecordingInterface&) = delete;

  IMG_PageManagerInterface* get() { return &holder_.pmi; }

  std::vector<IMGT_InterfaceCall> calls;
  // The call (0-based, counting every kind) that fails; -1: none.
  int32_t failAt = -1;
  // Only the drawing calls ('S', 'R', 'T').
  std::vector<IMGT_InterfaceCall> drawing() const;

 private:
  struct Holder {
    IMG_PageManagerInterface pmi;
    IMGT_RecordingInterface* owner;
  };
  static IMGT_RecordingInterface* self(IMG_PageManagerInterface* pmi);
  int32_t record(const IMGT_InterfaceCall& call);
  static int32_t span(IMG_PageManagerInterface* pmi, IMG_PMISpan* s);
  static int32_t rectangle(IMG_PageManagerInterface* pmi, IMG_PMIRectangle* r, uint8_t sx,
                           uint8_t sy);
  static int32_t trapezoid(IMG_PageManagerInterface* pmi, IMG_PMITrapezoid* t);
  static int32_t startAttribute(IMG_PageManagerInterface* pmi, int32_t tag);
  static int32_t endAttribute(IMG_PageManagerInterface* pmi);
  Holder holder_{};
};
