// What the span walk must make of a display list, line by line, computed
// plainly: the list is read by the test reader of the format (DLTestReader,
// written from the format's rules, not from the renderer); the objects of each
// line are kept in the order of the renderer's active list (merged in by
// drawing order as they start, newest first, a new object before older ones of
// equal order; oldest first, the same way, on lines painted as pixels); their
// runs are offered in that order to the plain list-walk merger
// (ListSpanMerger), patterns of one-byte cells as their runs of equal cells,
// and the white run last. The renderer's lines must hold exactly these spans
// (literal spans by position and flags, solid spans by colour too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_SpanLine.h"
#include "PageManager/src/PM_DLFormat.h"

class ReferenceSpanWalk {
 public:
  // Reads a copy of the page's display list (memoryBytes bytes from its base)
  // and of its line table; the page itself is left as it was. False, with
  // error set, when the list breaks a rule of the format. pastLastLine: objects
  // may reach past the page's last line (lists written by hand for tests).
  bool Read(const PM_PageDescriptor* page, size_t memoryBytes, std::string* error,
            bool pastLastLine = false);

  int32_t Height() const { return height_; }
  uint8_t LineFlags(int32_t y) const { return lineFlags_[static_cast<size_t>(y)]; }

  // The spans of line y. The objects' colour words and raster records are read
  // from the live list at liveBase (the renderer converts them in place as
  // objects become active); white is the colour of the white run.
  std::vector<ES_Span> Line(int32_t y, const uint8_t* liveBase, uint32_t white) const;

 private:
  struct Run {
    uint32_t object;  // offset of the object from the list's base
    int32_t x0, x1;
  };
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint8_t> lineFlags_;
  std::vector<std::vector<Run>> runs_;         // per line, in the reader's order
  std::vector<std::vector<uint32_t>> order_;   // per line, the objects in list order
};

// Compares the spans a renderer made of a line with the reference's: "" when
// they agree, else a description of the first difference. Raster (literal)
// spans are compared by position and flags (bit 6, same as above, aside);
// solid spans by colour too unless colours is false.
std::string CompareSpanLines(const std::vector<ES_Span>& want, const ES_Span* got, int32_t count,
                             bool colours);
