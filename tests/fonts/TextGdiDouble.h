// A recording stand-in for the platform's font services: fixed text metrics,
// every character 10 pixels wide (or as set per code), each glyph a box outline
// of 6 x 9 pixels standing on the baseline one pixel after the pen, and every
// call counted. Its glyph bytes come from PKT_GdiDouble's builders; the rest
// stays apart from that model of the services, as fixed answers the text tests
// rely on (one box for every code, every measure a lookup of one code).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/PK_Gdi.h"

struct TextGdiDouble {
  PK_TextMetric metric{};
  int32_t advance = 10;
  bool failGlyphs = false;  // GetGlyphOutline fails
  std::map<uint32_t, int32_t> advances;  // per code, overriding advance
  std::map<std::string, int> calls;      // entry name -> count
  std::vector<uint32_t> glyphCodes;      // codes asked of GetGlyphOutline (size queries)
  std::vector<std::vector<uint8_t>> extentBytes;  // bytes measured by GetTextExtentA
  std::vector<uint16_t> extentUnits;              // units measured by GetTextExtentW

  TextGdiDouble();
  // The table whose entries reach the current double.
  static const PK_GdiOps* Ops();
  static TextGdiDouble* current;
  int count(const std::string& name) const {
    auto it = calls.find(name);
    return it == calls.end() ? 0 : it->second;
  }
};

// Makes the double current for its lifetime.
struct TextGdiScope {
  TextGdiDouble gdi;
  TextGdiScope() { TextGdiDouble::current = &gdi; }
  ~TextGdiScope() { TextGdiDouble::current = nullptr; }
};

// A context pointer the double accepts.
PK_GdiContext* TextGdiContext();
