// A recording stand-in for the platform's font services (platform/PK_Gdi.h):
// hand-set text metrics, outline-metric names and glyphs (native outlines and
// 1-bit bitmaps by code), a pattern that text output writes, and a log of
// every call. One double is current at a time (the one constructed last);
// its entries table is ops().
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/PK_Gdi.h"

struct PKT_GdiGlyph {
  // GGO_NATIVE: the buffer handed out (empty: an empty glyph).
  std::vector<uint8_t> native;
  // GGO_BITMAP: metrics and rows (32-bit aligned; empty: an empty glyph).
  PK_GlyphMetrics metrics{1, 1, 0, 0, 0, 0};
  std::vector<uint8_t> bitmap;
  bool fails = false;  // PK_GDI_ERROR in every format
};

// Builds native outline buffers: polygon(start), then line/qspline/cspline
// records of (x, y) points in whole pixels (16.16 in the buffer).
class PKT_NativeBuilder {
 public:
  PKT_NativeBuilder& Polygon(double x, double y);
  PKT_NativeBuilder& Record(uint16_t type, const std::vector<std::pair<double, double>>& points);
  std::vector<uint8_t> Build();

 private:
  void closePolygon();
  std::vector<uint8_t> bytes_;
  size_t polygon_ = SIZE_MAX;
};

// A glyph's bytes as GetGlyphOutline hands them out: their size when no buffer
// is given, PK_GDI_ERROR when the buffer is too small, else the bytes copied.
uint32_t PKT_GlyphBuffer(const std::vector<uint8_t>& data, uint32_t size, void* buffer);

class PKT_GdiDouble {
 public:
  PKT_GdiDouble();
  ~PKT_GdiDouble();
  PKT_GdiDouble(const PKT_GdiDouble&) = delete;
  PKT_GdiDouble& operator=(const PKT_GdiDouble&) = delete;

  const PK_GdiOps* ops() const;

  // What the services answer.
  int32_t platformClass = PK_PLATFORM_CLASS;
  PK_TextMetric metric{};  // GetTextMetrics (height 0 gives failure)
  bool hasOutlines = true;
  uint32_t outlineMetricsSize = 0;  // when not 0, the size reported (the record is not written)
  std::string fullName = "Test Sans";
  std::string styleName = "Regular";
  std::map<uint32_t, int32_t> advances;  // by code; others: defaultAdvance
  int32_t defaultAdvance = 10;
  std::map<uint32_t, PKT_GdiGlyph> glyphs;  // by code (A) or 0x10000 | unit (W)
  PKT_GdiGlyph missingGlyph;                // codes without an entry
  bool failSection = false;                 // CreateDibSection gives no bits
  // TextOut writes these rows ('#' a pixel of the text colour) with their top
  // left at the reference point.
  std::vector<std::string> textPattern = {"#"};

  // What was asked.
  std::vector<std::string> calls;  // entry names in order
  std::vector<PK_LogFontHead> createdFonts;
  std::vector<std::u16string> createdFaceNames;  // A names widened byte by byte
  std::vector<bool> createdWide;
  std::vector<PK_Mat2> matrices;  // of each GetGlyphOutline
  std::vector<std::pair<int32_t, int32_t>> textOrigins;
  std::vector<std::vector<uint16_t>> textUnits;  // TextOutW
  std::vector<std::vector<uint8_t>> textBytes;   // TextOutA
  std::vector<PK_BitmapInfo> sections;

  int Count(const std::string& name) const;
  void ClearCalls();
  // The head of the font selected into the context (the system font: height 0).
  PK_LogFontHead SelectedHead(PK_GdiContext* context) const;
  // Objects alive: contexts, created fonts not deleted, sections not deleted.
  int LiveContexts() const { return liveContexts_; }
  int LiveFonts() const { return liveFonts_; }
  int LiveSections() const { return liveSections_; }

  // Kept by the entries.
  int liveContexts_ = 0;
  int liveFonts_ = 0;
  int liveSections_ = 0;
  PKT_GdiDouble* previous_ = nullptr;
};
