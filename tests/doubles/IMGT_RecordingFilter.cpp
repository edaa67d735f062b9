/*
 * Implements the recording filter's slot table. Each slot formats its call as one text line
 * through line() and IMGT_CallLine, then hands it to the owning IMGT_RecordingFilter through
 * note(), which stores the line and decides whether the call succeeds. Where a call hands buffers
 * over, the slot then frees them through release(). The filter handed out is the address of
 * record_.base, so a slot finds its owner by casting back to the record. The constructor installs
 * the table and the owner pointer, and both must be in place before any slot runs.
 */
#include "doubles/IMGT_RecordingFilter.h"

#include "Imager/src/IMG_Job.h"
#include "services/HB_Services.h"

namespace {

// Casts the filter pointer back to the record that embeds it as its first member. This holds only
// for the pointer filter() hands out, whose owner field the constructor set.
IMGT_RecordingFilter* self(IMG_CF* f) {
  return reinterpret_cast<IMGT_RecordingFilterRecord*>(f)->owner;
}

// The overloads pick the text for each argument type: integers in decimal, uint8_t as a number
// (std::to_string promotes it to an integer), floats through IMGT_Number, and a NULL point or
// string as "-".
std::string fmt(int32_t v) { return std::to_string(v); }
std::string fmt(uint16_t v) { return std::to_string(v); }
std::string fmt(uint8_t v) { return std::to_string(v); }
std::string fmt(float v) { return IMGT_Number(v); }
std::string fmt(const IMG_FloatPoint* p) {
  if (p == nullptr) return "-";
  return "(" + fmt(p->x) + "," + fmt(p->y) + ")";
}
std::string fmt(const std::string& s) { return s; }
std::string fmt(const char* s) { return s == nullptr ? "-" : s; }

// Builds the call line by letting IMGT_CallLine format each argument with the fmt overload its
// type selects. Arguments already turned into hex strings pass through the std::string overload
// unchanged.
template <class... A>
std::string line(const char* name, const A&... args) {
  return IMGT_CallLine(name, [](const auto& a) { return fmt(a); }, args...);
}

// Dumps a whole record as sizeof(T) bytes of hex. The pointer goes to IMGT_Hex as it came, so a
// NULL record reaches it as NULL.
template <class T>
std::string rec(const T* r) {
  return IMGT_Hex(r, sizeof(T));
}

// Turns a signed size field into a byte count, with zero or negative counts giving 0, so a record
// with dataSize -5 dumps no bytes.
size_t bytes(int32_t count) { return count > 0 ? size_t(count) : 0; }

// Writes the call down and returns note()'s result, so the slot fails exactly when the owner's
// failAt call number is reached.
#define NOTE(f, ...) self(f)->note(line(__VA_ARGS__))

// Writes the call down, then frees the buffers when the call handed them over.
template <class... B>
int32_t noteAndRelease(IMG_CF* f, const std::string& text, bool handedOver, const B*... buffers) {
  // The line is built, with its buffers hex-dumped, before anything is freed. The release still
  // happens when note() reports the failing call, and the fold frees the buffers left to right.
  const int32_t r = self(f)->note(text);
  if (handedOver) (self(f)->release(buffers), ...);
  return r;
}

int32_t destroy(IMG_CF* f) { return NOTE(f, "Destroy"); }
int32_t flush(IMG_CF* f) { return NOTE(f, "Flush"); }
int32_t showPageHook(IMG_CF* f) { return NOTE(f, "ShowPageHook"); }
int32_t endPageHook(IMG_CF* f) { return NOTE(f, "EndPageHook"); }
int32_t setColorParameter(IMG_CF* f, RND_CstParameter*) { return NOTE(f, "SetColorParameter"); }

// The points are dumped at eight bytes each and always freed, because this slot always passes true
// for the hand-over.
int32_t drawLine(IMG_CF* f, uint16_t count, IMG_FloatPoint* points) {
  return noteAndRelease(f, line("DrawLine", count, IMGT_Hex(points, 8u * count)), true, points);
}

// The points (8 bytes each) and the widths (2 bytes each) are both freed after the line is
// written.
int32_t drawScanline(IMG_CF* f, uint16_t count, IMG_FloatPoint* points, int16_t* widths) {
  return noteAndRelease(
      f, line("DrawScanline", count, IMGT_Hex(points, 8u * count), IMGT_Hex(widths, 2u * count)),
      true, points, widths);
}

int32_t drawRectangle(IMG_CF* f, const IMG_FloatPoint* c1, const IMG_FloatPoint* c2, int32_t v) {
  return NOTE(f, "DrawRectangle", c1, c2, v);
}

// The arrays lines, columns and height are sized by m, while x and width are sized by n. With n =
// 2 and m = 3 the dumps are 6, 6, 12, 8 and 8 bytes. All five are freed only when owns is nonzero.
int32_t drawRectangleSet(IMG_CF* f, uint16_t n, uint16_t m, float y, const uint16_t* lines,
                         const uint16_t* columns, const int32_t* height, const int32_t* x,
                         const int32_t* width, int32_t owns) {
  return noteAndRelease(f,
                        line("DrawRectangleSet", n, m, y, IMGT_Hex(lines, 2u * m),
                             IMGT_Hex(columns, 2u * m), IMGT_Hex(height, 4u * m),
                             IMGT_Hex(x, 4u * n), IMGT_Hex(width, 4u * n), owns),
                        owns != 0, lines, columns, height, x, width);
}

int32_t drawEllipse(IMG_CF* f, const IMG_FloatPoint* c, float rx, float ry, float s, float e,
                    int32_t k) {
  return NOTE(f, "DrawEllipse", c, rx, ry, s, e, k);
}
int32_t drawCircle(IMG_CF* f, const IMG_FloatPoint* c, float r, float s, float e, int32_t k) {
  return NOTE(f, "DrawCircle", c, r, s, e, k);
}

// The control points are dumped at 24 bytes per count, three 8-byte points, and then freed; the
// start point is only printed.
int32_t drawBezier(IMG_CF* f, const IMG_FloatPoint* start, IMG_FloatPoint* points,
                   uint16_t count) {
  return noteAndRelease(f, line("DrawBezier", start, count, IMGT_Hex(points, 24u * count)), true,
                        points);
}

int32_t drawRoundRectangle(IMG_CF* f, const IMG_FloatPoint* c1, const IMG_FloatPoint* c2,
                           float rx, float ry) {
  return NOTE(f, "DrawRoundRectangle", c1, c2, rx, ry);
}

// The record is dumped and left alone. Only the bits are freed, and only when the record exists
// and its bitsTravel flag is set. A NULL record dumps no bits.
int32_t drawImageMask(IMG_CF* f, IMG_ImageMaskParameter* record, const uint8_t* bits) {
  return noteAndRelease(f,
                        line("DrawImageMask", rec(record),
                             IMGT_Hex(bits, record != nullptr ? bytes(record->dataSize) : 0)),
                        record != nullptr && record->bitsTravel != 0, bits);
}

int32_t drawImage(IMG_CF* f, IMG_ImageParameter* record, const uint8_t* mask,
                  const uint8_t* palette, const uint8_t* image, const char* file) {
  // A NULL record is read as a value-initialised one, so every buffer dumps zero bytes and nothing
  // is freed.
  const IMG_ImageParameter empty{};
  const IMG_ImageParameter& p = record != nullptr ? *record : empty;
  const int32_t r = NOTE(f, "DrawImage", rec(record), IMGT_Hex(mask, bytes(p.maskSize)),
                         IMGT_Hex(palette, bytes(p.paletteByteSize)),
                         IMGT_Hex(image, bytes(p.imageSize)), file);
  // Palette and image are each freed on their own ownership flag after the line is written; the
  // mask and the file name are never freed here.
  if (p.ownsPalette != 0) self(f)->release(palette);
  if (p.ownsData != 0) self(f)->release(image);
  return r;
}

// The font and text slots record only their names and the listed arguments; their other pointers
// are neither dumped nor freed.
int32_t drawFont(IMG_CF* f, const IMG_FloatPoint* p, const void*) {
  return NOTE(f, "DrawFont", p);
}
int32_t setLogFont(IMG_CF* f, IMG_LogFontRecord*) { return NOTE(f, "SetLogFont"); }
int32_t drawCodeFont(IMG_CF* f, IMG_CodeFontPosition*, const IMG_CodeFontRequest*, uint16_t count,
                     const IMG_CodeFontAdvance*) {
  return NOTE(f, "DrawCodeFont", count);
}
int32_t drawDataFont(IMG_CF* f, const IMG_DataFontRecord*) { return NOTE(f, "DrawDataFont"); }
int32_t startFontRegister(IMG_CF* f) { return NOTE(f, "StartFontRegister"); }
int32_t endFontRegister(IMG_CF* f) { return NOTE(f, "EndFontRegister"); }
int32_t getFontRegister(IMG_CF* f, void**, int32_t*) { return NOTE(f, "GetFontRegister"); }
int32_t initPath(IMG_CF* f) { return NOTE(f, "InitPath"); }
int32_t movePoint(IMG_CF* f, const IMG_FloatPoint* p) { return NOTE(f, "MovePoint", p); }
int32_t addRectanglePath(IMG_CF* f, const IMG_FloatPoint* p) {
  return NOTE(f, "AddRectanglePath", p);
}
// The path points are dumped but not freed, unlike the points of drawLine.
int32_t addLinePath(IMG_CF* f, const IMG_FloatPoint* points, uint16_t count) {
  return NOTE(f, "AddLinePath", count, IMGT_Hex(points, 8u * count));
}
int32_t addEllipsePath(IMG_CF* f, const IMG_FloatPoint* c, float rx, float ry, float s, float e,
                       int32_t k) {
  return NOTE(f, "AddEllipsePath", c, rx, ry, s, e, k);
}
int32_t addCirclePath(IMG_CF* f, const IMG_FloatPoint* c, float r, float s, float e, int32_t k) {
  return NOTE(f, "AddCirclePath", c, r, s, e, k);
}
// The Bezier path points, 24 bytes per count, are freed like those of drawBezier.
int32_t addBezierPath(IMG_CF* f, IMG_FloatPoint* points, uint16_t count) {
  return noteAndRelease(f, line("AddBezierPath", count, IMGT_Hex(points, 24u * count)), true,
                        points);
}
int32_t addRoundRectanglePath(IMG_CF* f, const IMG_FloatPoint* c1, const IMG_FloatPoint* c2,
                              float rx, float ry) {
  return NOTE(f, "AddRoundRectanglePath", c1, c2, rx, ry);
}
int32_t closePath(IMG_CF* f) { return NOTE(f, "ClosePath"); }
int32_t drawPath(IMG_CF* f) { return NOTE(f, "DrawPath"); }
int32_t initClip(IMG_CF* f) { return NOTE(f, "InitClip"); }
int32_t setRectangleClip(IMG_CF* f, int32_t mode, const IMG_FloatPoint* c1,
                         const IMG_FloatPoint* c2) {
  return NOTE(f, "SetRectangleClip", mode, c1, c2);
}
int32_t setClipRegion(IMG_CF* f, int32_t mode, uint16_t num, const void*) {
  return NOTE(f, "SetClipRegion", mode, num);
}
int32_t clipPath(IMG_CF* f, int32_t mode) { return NOTE(f, "ClipPath", mode); }
int32_t offsetClip(IMG_CF* f, float dx, float dy) { return NOTE(f, "OffsetClip", dx, dy); }
int32_t saveClip(IMG_CF* f) { return NOTE(f, "SaveClip"); }
int32_t restoreClip(IMG_CF* f) { return NOTE(f, "RestoreClip"); }
int32_t startClip(IMG_CF* f) { return NOTE(f, "StartClip"); }
int32_t endClip(IMG_CF* f) { return NOTE(f, "EndClip"); }
// The colour record is dumped as 1 byte when form is 1 and as 3 bytes otherwise.
int32_t setSolidColor(IMG_CF* f, int32_t target, int32_t form, const IMG_SolidColorRecord* c) {
  return NOTE(f, "SetSolidColor", target, form, IMGT_Hex(c, form == 1 ? 1 : 3));
}
// Only the hatch record is dumped; nothing is freed.
int32_t setHatchPattern(IMG_CF* f, int32_t target, IMG_HatchPatternRecord* r) {
  return NOTE(f, "SetHatchPattern", target, rec(r));
}
// The bits are dumped by the record's byteCount and freed only when the record's handedOver flag
// is set. Raster patterns below follow the same rule, using size.
int32_t setMaskPattern(IMG_CF* f, int32_t target, IMG_MaskPatternRecord* r, const uint8_t* bits) {
  return noteAndRelease(f,
                        line("SetMaskPattern", target, rec(r),
                             IMGT_Hex(bits, r != nullptr ? bytes(r->byteCount) : 0)),
                        r != nullptr && r->handedOver != 0, bits);
}
int32_t setRasterPattern(IMG_CF* f, int32_t target, IMG_RasterPatternRecord* r,
                         const uint8_t* bits) {
  return noteAndRelease(f,
                        line("SetRasterPattern", target, rec(r),
                             IMGT_Hex(bits, r != nullptr ? bytes(r->size) : 0)),
                        r != nullptr && r->handedOver != 0, bits);
}
int32_t setDrawMode(IMG_CF* f, uint8_t mode) { return NOTE(f, "SetDrawMode", mode); }
int32_t setRopMode(IMG_CF* f, int32_t kind, int32_t code) {
  return NOTE(f, "SetRopMode", kind, code);
}
int32_t setFillMode(IMG_CF* f, int32_t rule) { return NOTE(f, "SetFillMode", rule); }
int32_t setLineWidth(IMG_CF* f, float w) { return NOTE(f, "SetLineWidth", w); }
int32_t setLineCap(IMG_CF* f, uint8_t cap) { return NOTE(f, "SetLineCap", cap); }
int32_t setLineJoin(IMG_CF* f, uint8_t join) { return NOTE(f, "SetLineJoin", join); }
int32_t setMiterLimit(IMG_CF* f, float limit) { return NOTE(f, "SetMiterLimit", limit); }
// The dash lengths are dumped at 4 bytes each and always freed.
int32_t setLineType(IMG_CF* f, uint8_t type, float offset, uint16_t count, float* dashes) {
  return noteAndRelease(f, line("SetLineType", type, offset, count, IMGT_Hex(dashes, 4u * count)),
                        true, dashes);
}
int32_t setGraphicMode(IMG_CF* f, int32_t fill, int32_t l) {
  return NOTE(f, "SetGraphicMode", fill, l);
}
int32_t adjustStroke(IMG_CF* f, uint8_t flag) { return NOTE(f, "AdjustStroke", flag); }
// The six matrix fields are printed one by one rather than dumped as bytes.
int32_t setAxis(IMG_CF* f, const IMG_Matrix* m) {
  return NOTE(f, "SetAxis", m->a, m->b, m->c, m->d, m->tx, m->ty);
}
int32_t startFixedTag(IMG_CF* f, int32_t tag) { return NOTE(f, "StartFixedTag", tag); }
int32_t endFixedTag(IMG_CF* f) { return NOTE(f, "EndFixedTag"); }

// The table is filled by position, so its order must follow the member order of
// IMG_CommandFilterOperations. A slot moved out of place would record calls under the wrong name
// or fail to compile.
const IMG_CommandFilterOperations OPERATIONS = {
    destroy,         flush,           showPageHook,     endPageHook,      setColorParameter,
    drawLine,        drawScanline,    drawRectangle,    drawRectangleSet, drawEllipse,
    drawCircle,      drawBezier,      drawRoundRectangle, drawImageMask,  drawImage,
    drawFont,        setLogFont,      drawCodeFont,     drawDataFont,     startFontRegister,
    endFontRegister, getFontRegister, initPath,         movePoint,        addRectanglePath,
    addLinePath,     addEllipsePath,  addCirclePath,    addBezierPath,    addRoundRectanglePath,
    closePath,       drawPath,        initClip,         setRectangleClip, setClipRegion,
    clipPath,        offsetClip,      saveClip,         restoreClip,      startClip,
    endClip,         setSolidColor,   setHatchPattern,  setMaskPattern,   setRasterPattern,
    setDrawMode,     setRopMode,      setFillMode,      setLineWidth,     setLineCap,
    setLineJoin,     setMiterLimit,   setLineType,      setGraphicMode,   adjustStroke,
    setAxis,         startFixedTag,   endFixedTag,
};

}  // namespace

// The operations are assigned after the init call, so they replace whatever it stored there. owner
// is set so that self() can find this object, and the context is kept for release().
IMGT_RecordingFilter::IMGT_RecordingFilter(IMG_JobContext* context) : context_(context) {
  IMG_CommandFilter_Init(&record_.base, context, 0, nullptr);
  record_.base.operations = OPERATIONS;
  record_.owner = this;
}

// Each call gets a number counting from 1. With failAt = 3 the third call returns -1 and all
// others return 0, while failAt = 0 never matches. clear() resets the count, so numbering
// restarts.
int32_t IMGT_RecordingFilter::note(const std::string& text) {
  calls.push_back(text);
  ++callCount;
  return callCount == failAt ? -1 : 0;
}

// Frees only when there is a buffer and the context has services. The const is cast away because
// the slots receive read-only pointers.
void IMGT_RecordingFilter::release(const void* buffer) {
  if (buffer != nullptr && context_ != nullptr && context_->services != nullptr)
    HB_Services_Free(context_->services, const_cast<void*>(buffer));
}

// Separates the calls with single spaces and adds none before the first; with no calls the result
// is an empty string.
std::string IMGT_RecordingFilter::joined() const {
  std::string text;
  for (const std::string& c : calls) text += (text.empty() ? "" : " ") + c;
  return text;
}
