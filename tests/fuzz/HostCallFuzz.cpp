// libFuzzer target of the exported interface: the input is a program of host
// calls. A short head chooses the initialisation (small memory areas, so that
// fallback happens often; resolutions; device size; Omba or PDF output bound
// at initialisation or per page); then every byte group is one call, with its
// arguments decoded from the input: jobs and pages in any order, every drawing,
// path, clip, attribute, pattern, image, text and raster-operation call,
// finalisation at the end.
//
// Arrays and images are sized from the arguments the call states, so that the
// engine's own checks decide what is valid: a pointer is never to fewer bytes
// than the call says, and it is NULL only where the engine checks it. Every
// call must answer 0 or -1 (page and job ends may pass the edge sinks' code
// on); after finalisation the temporary directory must be empty, the process
// hold the descriptors it held before, and the resource library be unloaded.
// The engine's pools are counted too (a block forgotten in them is invisible
// to the sanitizer): a page gives back what it took when it ends, and
// finalisation empties every pool before it frees the areas.
//
// Built twice: with libFuzzer (fuzz_host_calls), and as the plain replay
// program of the kept inputs (host_call_replay, HostCallReplay.cpp). With
// PK_HOST_CALL_WIDE set by the build (fuzz_host_calls_wide,
// host_call_replay_wide) the head reaches further: every formatter, codec and
// device sink with variations of their job records, output through the spool
// plug-in, ICC profiles in the colour block, and plain image matrices. The
// calls are the same; the inputs of the two variants are not interchangeable.
//
// The input's decoding, the surroundings and pool counts, and the program's
// head live beside this file (HostCallInput.h, HostCallSurroundings.*,
// HostCallHead.*); here are the calls and the whole program.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "Imager/src/IMG_Job.h"
#include "PageManager/src/PM_ClipManager.h"
#include "PageManager/src/PM_PageManager.h"
#include "Renderer/src/RND_CstParameter.h"
#include "fonts/FNT_Engine.h"
#include "fonts/FNT_Rasterizer.h"
#include "fonts/FNT_ScanContext.h"
#include "fonts/FNT_Services.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_HiddenExports.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_Records.h"
#include "services/HB_Services.h"
#include "services/SIF_Services.h"
#include "tests/fuzz/HostCallHead.h"
#include "tests/fuzz/HostCallInput.h"
#include "tests/fuzz/HostCallSurroundings.h"

namespace hostcall {
namespace {

// ---------------------------------------------------------------------------
// The calls.

struct Program {
  Reader in;
  HB_Handle* handle = nullptr;
  bool perPageOutput = false;
  std::vector<uint8_t> colour;
};

void expectResult(int32_t result) {
  if (result != 0 && result != -1) report("a call answered neither 0 nor -1");
}

std::vector<float> reals(Reader& in, size_t n) {
  std::vector<float> values(n);
  // Long arrays: the first values from the input, the rest along a curve.
  const size_t head = std::min<size_t>(n, 64);
  for (size_t i = 0; i < head; ++i) values[i] = in.real();
  for (size_t i = head; i < n; ++i)
    values[i] = values[i % head] + static_cast<float>(i % 97) * ((i & 1) != 0 ? 1.5f : -0.75f);
  return values;
}

std::vector<int16_t> shorts(Reader& in, size_t n) {
  std::vector<int16_t> values(n);
  const size_t head = std::min<size_t>(n, 64);
  for (size_t i = 0; i < head; ++i)
    values[i] = in.flag(4) ? static_cast<int16_t>(in.u16()) : static_cast<int16_t>(in.u8() * 2);
  for (size_t i = head; i < n; ++i) values[i] = static_cast<int16_t>(values[i % head] + i % 13);
  return values;
}

// A point pointer that is sometimes NULL (the calls that take one check it).
struct IntPoint {
  int32_t xy[2];
  bool null;
  explicit IntPoint(Reader& in) : null(in.flag(16)) {
    for (int32_t& v : xy) v = in.flag(8) ? in.i32() : static_cast<int32_t>(in.u16() % 700) - 50;
  }
  const int32_t* get() const { return null ? nullptr : xy; }
};

struct Colour {
  uint8_t rgb[3];
  bool null;
  explicit Colour(Reader& in) : null(in.flag(32)) { in.bytes(rgb, 3); }
  const uint8_t* get() const { return null ? nullptr : rgb; }
};

int32_t readPolarity(Reader& in) { return in.flag(16) ? in.i32() : in.u8() & 1; }

int32_t startPage(Program& p) {
  Reader& in = p.in;
  HB_PageDescriptor d{};
  d.word0 = in.u32();
  d.kind = static_cast<uint16_t>(in.code(1, 2));
  d.width = in.flag(8) ? in.u16() : static_cast<uint16_t>(in.u16() % 600);
  d.height = in.flag(8) ? in.u16() : static_cast<uint16_t>(in.u16() % 600);
  d.orientation = static_cast<uint16_t>(in.code(1, 4));
  d.pageWidth = in.flag(4) ? in.real() : d.width;
  d.pageHeight = in.flag(4) ? in.real() : d.height;
  HB_OutputRecord output;
  fillOutput(in, &output, false);
  HB_PageParameters parameters{};
  parameters.quarterTurn = static_cast<uint16_t>(in.code(0, 1));
  parameters.paperCode = static_cast<uint16_t>(in.code(0, 8));
  parameters.leftOffset = in.flag(2) ? 0.0f : in.real();
  parameters.topOffset = in.flag(2) ? 0.0f : in.real();
  parameters.rotationRequest = static_cast<uint16_t>(in.code(0, 2));
  parameters.printableWidth = in.flag(2) ? d.width : in.real();
  parameters.printableHeight = in.flag(2) ? d.height : in.real();
  const bool noDescriptor = in.flag(64), noParameters = in.flag(64);
  return HB_StartPage(p.handle, noDescriptor ? nullptr : &d, p.perPageOutput ? &output : nullptr,
                      noParameters ? nullptr : &parameters);
}

int32_t jobText(Program& p, bool header) {
  Reader& in = p.in;
  const int32_t count = in.size32(512);
  const int64_t bytes = 8 + std::min<int64_t>(std::max(count, 0), kMaxBuffer);
  if (count > kMaxBuffer) return 0;
  Buffer record(in, bytes);
  std::memcpy(record.data() + 4, &count, 4);
  return header ? HB_SendJobHeader(p.handle, record.data())
                : HB_SendJobTrailer(p.handle, record.data());
}

int32_t setColorParameter(Program& p) {
  Reader& in = p.in;
  std::vector<uint8_t> block = p.colour;
  // A few bytes of the valid block changed.
  for (int32_t n = in.u8() % 4; n > 0; --n) block[in.u16() % block.size()] = in.u8();
  return HB_SetColorParameter(p.handle, block.data());
}

int32_t setLineType(Program& p) {
  Reader& in = p.in;
  const int32_t line = in.code(0, 6);
  const float offset = in.real();
  const uint16_t count = in.count16(8);
  const std::vector<float> values = reals(in, count);
  return HB_SetLineType(p.handle, line, offset, count,
                        count == 0 && in.flag(2) ? nullptr : values.data());
}

// The arguments the hatch and mask patterns share, in their order.
struct TwoColourPattern {
  IntPoint start;
  int32_t method, fgSpace, bgSpace, polarity;
  Colour fg, bg;
  int32_t transparency;
  explicit TwoColourPattern(Reader& in)
      : start(in),
        method(in.code(1, 3)),
        fgSpace(in.code(3, 4)),
        bgSpace(in.code(3, 4)),
        polarity(readPolarity(in)),
        fg(in),
        bg(in),
        transparency(in.code(1, 2)) {}
};

int32_t setHatch(Program& p) {
  const TwoColourPattern t(p.in);
  const int32_t hatch = p.in.code(1, 7);
  return HB_SetHatchPattern(p.handle, t.start.get(), t.method, t.fgSpace, t.bgSpace, t.polarity,
                            t.fg.get(), t.bg.get(), t.transparency, hatch);
}

int32_t setMaskPattern(Program& p) {
  Reader& in = p.in;
  const TwoColourPattern t(in);
  const uint16_t width = in.count16(32), height = in.count16(32);
  // The pattern's bytes are the ones the call implies: rows padded to bytes.
  const int64_t bytes = int64_t{height} * ((width + 7) / 8);
  if (bytes > kMaxBuffer) return 0;
  Buffer pattern(in, bytes);
  return HB_SetMaskPattern(p.handle, t.start.get(), t.method, t.fgSpace, t.bgSpace, t.polarity,
                           t.fg.get(), t.bg.get(), t.transparency, width, height,
                           in.flag(32) ? nullptr : pattern.data());
}

int32_t setRasterPattern(Program& p) {
  Reader& in = p.in;
  const IntPoint start(in);
  const int32_t method = in.code(1, 3), space = in.code(3, 4);
  const int32_t depth = in.flag(16) ? in.code(0, 16) : 8;
  const uint16_t width = in.count16(16), height = in.count16(16);
  const int32_t order = in.code(1, 2);
  // Mostly the size the geometry needs, sometimes another.
  const int64_t needed = int64_t{width} * height * (space == 4 ? 3 : 1);
  const int32_t size =
      in.flag(3) ? in.size32(2048) : static_cast<int32_t>(std::min<int64_t>(needed, INT32_MAX));
  if (size > kMaxBuffer) {
    return HB_SetRasterPattern(p.handle, start.get(), method, space, depth, width, height, order,
                               size, nullptr);
  }
  Buffer pattern(in, size);
  return HB_SetRasterPattern(p.handle, start.get(), method, space, depth, width, height, order,
                             size, in.flag(32) ? nullptr : pattern.data());
}

int32_t pointPath(Program& p, bool bezier) {
  Reader& in = p.in;
  const uint16_t count = in.count16(12);
  const std::vector<float> points = reals(in, size_t{count} * 2 * (bezier ? 3 : 1));
  const float* at = points.empty() && in.flag(2) ? nullptr : points.data();
  return bezier ? HB_AddBezierPath(p.handle, count, at) : HB_AddLinePath(p.handle, count, at);
}

int32_t drawLine(Program& p) {
  Reader& in = p.in;
  const uint16_t count = in.count16(12);
  const std::vector<int16_t> points = shorts(in, (size_t{count} + 1) * 2);
  return HB_DrawLine(p.handle, count, points.data());
}

int32_t drawScanline(Program& p) {
  Reader& in = p.in;
  const uint16_t count = in.count16(12);
  const std::vector<int16_t> points = shorts(in, size_t{count} * 2);
  const std::vector<int16_t> values = shorts(in, count);
  const bool none = count == 0 && in.flag(2);
  return HB_DrawScanline(p.handle, count, none ? nullptr : points.data(),
                         none ? nullptr : values.data());
}

int32_t drawImageMask(Program& p) {
  Reader& in = p.in;
  float m[8];
  for (float& v : m) v = in.real();
#if PK_HOST_CALL_WIDE
  plainMatrix(in, m);
#endif
  const uint16_t width = in.count16(48), height = in.count16(48);
  const int32_t pol = readPolarity(in);
  const int64_t rows = int64_t{height} * ((width + 7) / 8);
  const int32_t dataSize =
      in.flag(3) ? in.size32(1024) : static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
  if (dataSize > kMaxBuffer)
    return HB_DrawImageMask(p.handle, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], width,
                            height, pol, dataSize, nullptr);
  Buffer mask(in, dataSize);
  return HB_DrawImageMask(p.handle, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], width, height,
                          pol, dataSize, in.flag(32) ? nullptr : mask.data());
}

int32_t drawImage(Program& p) {
  Reader& in = p.in;
  float m[8];
  for (float& v : m) v = in.real();
#if PK_HOST_CALL_WIDE
  plainMatrix(in, m);
#endif
  const uint16_t width = in.count16(48), height = in.count16(48);
  const int32_t mask = in.flag(16) ? in.i32() : in.u8() & 1;
  const int32_t image = in.flag(16) ? in.i32() : (in.u8() % 4 != 0 ? 1 : 0);
  const int32_t pol = readPolarity(in);
  static const int32_t spaces[] = {3, 4, 10, 11};
  const int32_t colorSpace = in.flag(16) ? in.code(0, 12) : spaces[in.u8() % 4];
  const int32_t colorDepth = in.u8();
  static const int32_t depths[] = {1, 4, 8};
  const int32_t depth = in.flag(16) ? in.code(0, 16) : depths[in.u8() % 3];
  const int32_t order = in.code(1, 2), compression = in.flag(32) ? in.code(0, 3) : 1;
  const int32_t channels = colorSpace == 4 ? 3 : 1;
  // Rows of whole bytes, as a driver hands them; sometimes another size.
  const int64_t row = (int64_t{width} * depth * (order == 1 ? channels : channels) + 7) / 8;
  const int64_t needed = row * height;
  const int32_t imageSize =
      in.flag(4) ? in.size32(4096) : static_cast<int32_t>(std::min<int64_t>(needed, INT32_MAX));
  const int64_t maskRows = int64_t{height} * ((width + 7) / 8);
  const int32_t maskSize =
      in.flag(4) ? in.size32(512) : static_cast<int32_t>(std::min<int64_t>(maskRows, INT32_MAX));
  const int32_t paletteEntries = in.count16(256);
  const int32_t paletteByteSize = in.flag(4) ? in.size32(1024) : paletteEntries * 3;
  const bool fromFile = in.flag(16);
  Buffer imageData(in, imageSize <= kMaxBuffer ? imageSize : 0);
  Buffer maskData(in, maskSize <= kMaxBuffer ? maskSize : 0);
  Buffer palette(in, paletteByteSize <= kMaxBuffer ? paletteByteSize : 0);
  std::string file;
  if (fromFile) {
    // The image bytes in a file of their own; sometimes a file that is not there.
    file = surroundings().outputDirectory + (in.flag(4) ? "absent.dat" : "image.dat");
    if (file.find("image.dat") != std::string::npos) {
      FILE* f = std::fopen(file.c_str(), "wb");
      if (f == nullptr) std::abort();
      if (imageSize > 0 && imageSize <= kMaxBuffer)
        std::fwrite(imageData.data(), 1, static_cast<size_t>(imageSize), f);
      std::fclose(f);
    }
  }
  const uint8_t* imagePointer =
      imageSize > kMaxBuffer || (fromFile && in.flag(2)) || in.flag(32) ? nullptr
                                                                         : imageData.data();
  const uint8_t* maskPointer = maskSize > kMaxBuffer || in.flag(32) ? nullptr : maskData.data();
  const uint8_t* palettePointer =
      paletteByteSize > kMaxBuffer || in.flag(32) ? nullptr : palette.data();
  return HB_DrawImage(p.handle, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], width, height,
                      mask, pol, maskSize, image, colorSpace, colorDepth, paletteEntries,
                      paletteByteSize, palettePointer, order, depth, compression, imageSize,
                      maskPointer, imagePointer, fromFile ? file.c_str() : nullptr);
}

// The glyph record of HB_DrawFont: offsets, height, width, the low byte of the
// row length, then the rows it implies.
int32_t drawFont(Program& p) {
  Reader& in = p.in;
  const IntPoint position(in);
  uint8_t head[18] = {};
  const float ox = in.real(), oy = in.real();
  std::memcpy(head + 4, &ox, 4);
  std::memcpy(head + 8, &oy, 4);
  const uint16_t height = in.count16(24), width = in.count16(24);
  std::memcpy(head + 12, &height, 2);
  std::memcpy(head + 14, &width, 2);
  head[16] = in.flag(4) ? in.u8() : static_cast<uint8_t>((width + 7) / 8);
  const int64_t rowBytes = head[16] + ((width >> 3) & 0x1F00);
  const int64_t bytes = 18 + rowBytes * height;
  if (bytes > kMaxBuffer) return 0;
  Buffer glyph(in, bytes);
  std::memcpy(glyph.data(), head, 18);
  const int32_t xy[2] = {position.xy[0], position.xy[1]};
  return HB_DrawFont(p.handle, xy, glyph.data());
}

int32_t setLogFont(Program& p) {
  Reader& in = p.in;
  static const char* faces[] = {"DejaVu Sans Mono", "DejaVu Sans", "DejaVu Serif", "Symbol",
                                "Arial", "", "No Such Face At All"};
  int32_t fields[13];
  fields[0] = in.flag(4) ? in.i32() : static_cast<int32_t>(static_cast<int8_t>(in.u8()));
  fields[1] = in.flag(4) ? in.i32() : in.u8() % 32;
  fields[2] = in.flag(2) ? 0 : static_cast<int32_t>(in.u16() % 3601) - (in.flag(8) ? 7200 : 0);
  fields[3] = in.flag(2) ? fields[2] : in.i32();
  fields[4] = in.flag(2) ? 400 : in.i32() % 1001;
  for (int32_t i = 5; i < 13; ++i) fields[i] = in.flag(2) ? 0 : in.u8();
  const char* face = faces[in.u8() % 7];
  const uint8_t size = in.flag(4) ? in.u8() : static_cast<uint8_t>(std::strlen(face));
  Buffer name(in, size);
  std::memcpy(name.data(), face, std::min<size_t>(size, std::strlen(face)));
  const int32_t value1 = in.u8(), value2 = in.u8();
  uint8_t result = in.u8();
  return HB_SetLogFont(p.handle, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                       fields[6], fields[7], fields[8], fields[9], fields[10], fields[11],
                       fields[12], size, in.flag(32) ? nullptr : reinterpret_cast<char*>(name.data()),
                       value1, value2, &result);
}

int32_t drawCodeFont(Program& p) {
  Reader& in = p.in;
  const float x = in.real(), y = in.real();
  const int32_t pitchMode = in.code(1, 3);
  const uint16_t pitchLength = in.count16(12);
  const std::vector<float> pitches = reals(in, pitchLength);
  const uint16_t codeSize = in.count16(24);
  Buffer code(in, codeSize);
  // Mostly printable text.
  for (uint16_t i = 0; i < codeSize && i < 64; ++i)
    if (!in.flag(8)) code.data()[i] = static_cast<uint8_t>(' ' + code.data()[i] % 95);
  static const int32_t types[] = {0, 1, 2, 3, 4};
  const int32_t value1 = in.flag(8) ? in.u8() : types[in.u8() % 5];
  const int32_t value2 = in.u16() % 16;
  const int32_t transparency = in.code(1, 2), space = in.code(3, 4);
  const Colour background(in);
  const int32_t count = in.flag(4) ? in.u16() : in.u8() % 4;
  float advance[4];
  for (float& a : advance) a = in.flag(2) ? 0.0f : in.real();
  const bool noPitches = pitchLength == 0 && in.flag(2);
  const bool noCode = in.flag(32);
  return HB_DrawCodeFont(p.handle, x, y, pitchMode, pitchLength,
                         noPitches ? nullptr : pitches.data(), codeSize,
                         noCode ? nullptr : code.data(), value1, value2, transparency, space,
                         background.get(), count, advance[0], advance[1], advance[2], advance[3]);
}

// The data-glyph record: the head, then as many points and rows as its counts
// declare (the record states no size of its own).
int32_t drawDataFont(Program& p) {
  Reader& in = p.in;
  const float x = in.real(), y = in.real();
  const int32_t value = in.i32();
  std::vector<uint8_t> record(22 + in.u8() % 64);
  in.bytes(record.data(), record.size());
  record[0] = in.flag(8) ? record[0] : static_cast<uint8_t>(1 + in.u8() % 2);
  uint16_t a, b;
  std::memcpy(&a, &record[12], 2);
  std::memcpy(&b, &record[14], 2);
  size_t need = 0;
  if (record[0] == 1) need = 16 + size_t{a} * 8 + (size_t{b} + 1) / 2;
  std::memcpy(&a, &record[16], 2);
  if (record[0] == 2) need = 22 + size_t{a} * record[20];
  if (record.size() < need) record.resize(need, 0);
  return HB_DrawDataFont(p.handle, x, y, value, in.flag(32) ? nullptr : record.data());
}

int32_t getFontRegister(Program& p) {
  void* head = nullptr;
  int32_t count = -1;
  const bool noHead = p.in.flag(16), noCount = p.in.flag(16);
  const int32_t result =
      HB_GetFontRegister(p.handle, noHead ? nullptr : &head, noCount ? nullptr : &count);
  if (result == 0 && !noHead && !noCount) {
    // The list is the engine's: walk it and check it against the count.
    int32_t listed = 0;
    for (auto* e = static_cast<const HB_FontRegisterEntry*>(head); e != nullptr; e = e->next)
      if (++listed > count) report("the font register lists more entries than it counts");
    if (listed != count) report("the font register counts more entries than it lists");
  }
  return result;
}

int32_t setClipRegion(Program& p) {
  Reader& in = p.in;
  const int32_t mode = in.code(1, 5);
  const uint16_t num = in.count16(16);
  const std::vector<float> values = reals(in, num);
  return HB_SetClipRegion(p.handle, mode, num,
                          num == 0 || in.flag(32) ? nullptr : values.data());
}

int32_t drawRectangleSet(Program& p) {
  Reader& in = p.in;
  const uint16_t nrect = in.count16(12), blocks = in.count16(4);
  const float y = in.real();
  std::vector<uint16_t> lines(blocks), columns(blocks);
  std::vector<int32_t> height(blocks), x(nrect), width(nrect);
  for (uint16_t b = 0; b < blocks && b < 64; ++b) {
    lines[b] = in.flag(8) ? in.u16() : in.u8() % 8;
    columns[b] = in.flag(8) ? in.u16() : in.u8() % 8;
    height[b] = in.flag(8) ? in.i32() : in.u8() % 32;
  }
  for (uint16_t i = 0; i < nrect && i < 64; ++i) {
    x[i] = in.flag(8) ? in.i32() : in.u16() % 600;
    width[i] = in.flag(8) ? in.i32() : in.u8();
  }
  const uint8_t nulls = in.flag(8) ? in.u8() : 0;
  return HB_DrawRectangleSet(p.handle, nrect, blocks, y, nulls & 1 ? nullptr : lines.data(),
                             nulls & 2 ? nullptr : columns.data(),
                             nulls & 4 ? nullptr : height.data(), nulls & 8 ? nullptr : x.data(),
                             nulls & 16 ? nullptr : width.data());
}

constexpr int32_t kCalls = 64;

// One call; its result.
int32_t call(Program& p, int32_t which) {
  Reader& in = p.in;
  HB_Handle* h = p.handle;
  switch (which) {
    case 0: return HB_StartJob(h, in.code(0, 2));
    case 1: {
      const int32_t r = HB_EndJob(h);
      return r == 0 ? 0 : -1;  // a formatter's code passes through
    }
    case 2: {
      const int32_t r = startPage(p);
      return r == 0 ? 0 : -1;
    }
    case 3: return HB_ShowPage(h);
    case 4: {
      const int32_t r = HB_EndPage(h, in.flag(4) ? in.i32() : 0);
      return r == 0 ? 0 : -1;
    }
    case 5: return HB_SetPatternResolution(h, in.flag(4) ? in.i32() : resolution(in));
    case 6: return setColorParameter(p);
    case 7: {
      float m[6];
      for (float& v : m) v = in.real();
      if (in.flag(2)) m[1] = m[2] = 0.0f;
      return HB_SetAxis(h, m[0], m[1], m[2], m[3], m[4], m[5]);
    }
    case 8: {
      const int32_t mode = in.code(1, 5);
      const IntPoint a(in), b(in);
      return HB_SetRectangleClip(h, mode, a.get(), b.get());
    }
    case 9: return HB_ClipPath(h, in.code(1, 5));
    case 10: return HB_SetLineWidth(h, in.real());
    case 11: return HB_SetLineCap(h, in.code(1, 3));
    case 12: return HB_SetLineJoin(h, in.code(1, 3));
    case 13: return HB_SetMiterLimit(h, in.real());
    case 14: return setLineType(p);
    case 15: return HB_AdjustStroke(h, in.code(0, 1));
    case 16: return HB_SetFillMode(h, in.code(1, 2));
    case 17: return HB_SetDrawMode(h, in.code(1, 3));
    case 18: {
      const int32_t kind = in.code(1, 3);
      const int32_t code = in.flag(8) ? in.i32() : in.u8();
      return HB_SetRopMode(h, kind, code);
    }
    case 19: {
      const int32_t fill = in.code(0, 1);
      return HB_SetGraphicsMode(h, fill, in.code(0, 1));
    }
    case 20: return HB_InitClip(h);
    case 21: {
      const int32_t method = in.code(1, 3), space = in.code(3, 4);
      const Colour c(in);
      return HB_SetSolidColor(h, method, space, c.get());
    }
    case 22: return setHatch(p);
    case 23: return setMaskPattern(p);
    case 24: return setRasterPattern(p);
    case 25: return HB_InitPath(h);
    case 26: return HB_ClosePath(h);
    case 27: {
      const float x = in.real();
      return HB_MovePoint(h, x, in.real());
    }
    case 28: return HB_DrawPath(h);
    case 29: return pointPath(p, false);
    case 30: {
      const float x = in.real();
      return HB_AddRectanglePath(h, x, in.real());
    }
    case 31:
    case 32:
    case 33:
    case 43:
    case 44:
    case 48: {
      float v[6];
      for (float& f : v) f = in.real();
      switch (which) {
        case 31: return HB_AddEllipseArcPath(h, v[0], v[1], v[2], v[3], v[4], v[5]);
        case 32: return HB_AddEllipseChordPath(h, v[0], v[1], v[2], v[3], v[4], v[5]);
        case 33: return HB_AddEllipsePiePath(h, v[0], v[1], v[2], v[3], v[4], v[5]);
        case 43: return HB_DrawEllipseArc(h, v[0], v[1], v[2], v[3], v[4], v[5]);
        case 44: return HB_DrawEllipseChord(h, v[0], v[1], v[2], v[3], v[4], v[5]);
        default: return HB_DrawEllipsePie(h, v[0], v[1], v[2], v[3], v[4], v[5]);
      }
    }
    case 34: return pointPath(p, true);
    case 35:
    case 47: {
      float v[6];
      for (float& f : v) f = in.real();
      return which == 35 ? HB_AddRoundRectanglePath(h, v[0], v[1], v[2], v[3], v[4], v[5])
                         : HB_DrawRoundRectangle(h, v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    case 36: return drawLine(p);
    case 37: return drawScanline(p);
    case 38: {
      float v[4];
      for (float& f : v) f = in.real();
      return HB_DrawRectangle(h, v[0], v[1], v[2], v[3], in.code(0, 2));
    }
    case 39: return drawImageMask(p);
    case 40: return drawImage(p);
    case 41: return drawFont(p);
    case 42:
    case 45: {
      float v[5];
      for (float& f : v) f = in.real();
      return which == 42 ? HB_DrawCircleArc(h, v[0], v[1], v[2], v[3], v[4])
                         : HB_DrawCirclePie(h, v[0], v[1], v[2], v[3], v[4]);
    }
    case 46: {
      const uint16_t count = in.count16(8);
      const float x = in.real(), y = in.real();
      const std::vector<float> points = reals(in, size_t{count} * 6);
      return HB_DrawBezier(h, count, x, y,
                           points.empty() && in.flag(2) ? nullptr : points.data());
    }
    case 49: return setLogFont(p);
    case 50: return drawCodeFont(p);
    case 51: return drawDataFont(p);
    case 52: return HB_StartFontRegister(h);
    case 53: return HB_EndFontRegister(h);
    case 54: return getFontRegister(p);
    case 55: return jobText(p, true);
    case 56: return jobText(p, false);
    case 57: {
      const int32_t mode = in.code(0, 2);
      return HB_SetRasterSmoothingMode(h, mode, in.u8());
    }
    case 58: {
      const int32_t mode = in.code(0, 3);
      return HB_SetRasterSmoothingMode2(h, mode, in.u8());
    }
    case 59: return setClipRegion(p);
    case 60: {
      const float dx = in.real();
      return HB_OffsetClip(h, dx, in.real());
    }
    case 61: return HB_SaveClip(h);
    case 62: return HB_RestoreClip(h);
    default: return drawRectangleSet(p);
  }
}

// The whole program: initialise, the calls, finalise; then the checks.
void run(const uint8_t* data, size_t size) {
  const Surroundings& s = surroundings();
  Program p{Reader(data, size), nullptr, false, {}};
  Reader& in = p.in;

  static std::vector<uint8_t> defaultColour = [] {
    std::vector<uint8_t> block(HB_COLOR_PARAMETERS_BYTES);
    SIF_InitColorParameters(block.data());
    return block;
  }();
  p.colour = defaultColour;
  if (in.flag(4)) {
    // Colours that stop before the device stage, or a set-up that does nothing.
    uint32_t flags = in.u8() & 7;
    std::memcpy(p.colour.data() + RND_CST_GLOBAL_FLAGS, &flags, 4);
  }
#if PK_HOST_CALL_WIDE
  chooseProfiles(in, p.colour);
#endif

  HB_InitParameters init{};
  // Small areas: the display list (its fixed part takes about 1.3 MiB at these
  // device sizes) overflows into fallback after a few objects. One choice of
  // each table is too small for the engine to start at all.
#if !PK_HOST_CALL_WIDE
  static const uint32_t displayList[] = {0x180000, 0x1A0000, 0x1C0000, 0x200000,
                                         0x280000, 0x400,    0x150000, 0x300000};
  static const uint32_t outputArea[] = {0x40000, 0x60000, 0x80000, 0x100000,
                                        0x50000, 0x4000,  0x30000, 0x180000};
  static const uint32_t rasterArea[] = {0x40000, 0x80000, 0x20000, 0x100000,
                                        0x60000, 0x8000,  0x30000, 0x180000};
#else
  // The plane formatters and device sinks need larger output areas; 0 is the
  // engine's default size.
  static const uint32_t displayList[] = {0x180000, 0x1A0000, 0x1C0000, 0x200000,
                                         0x280000, 0x400,    0x600000, 0};
  static const uint32_t outputArea[] = {0x40000,  0x100000, 0x180000, 0x400000,
                                        0x800000, 0x4000,   0x280000, 0};
  static const uint32_t rasterArea[] = {0x40000,  0x80000, 0x20000,  0x100000,
                                        0x400000, 0x8000,  0x180000, 0};
#endif
  const uint8_t areas = in.u8();
  init.displayListSize = displayList[areas & 7];
  init.outputSize = outputArea[(areas >> 3) & 7];
  init.rasterSize = rasterArea[in.u8() & 7];
  init.outputResolutionX = resolution(in);
  init.outputResolutionY = in.flag(2) ? init.outputResolutionX : resolution(in);
  init.inputResolutionX = in.flag(2) ? init.outputResolutionX : resolution(in);
  init.inputResolutionY = in.flag(16) ? resolution(in) : init.inputResolutionX;
  init.imageResolutionX = static_cast<uint16_t>(init.outputResolutionX >> (in.u8() % 3));
  init.imageResolutionY = static_cast<uint16_t>(init.outputResolutionY >> (in.u8() % 3));
  if (in.flag(32)) init.imageResolutionX = resolution(in);
  static const uint16_t device[] = {128, 256, 400, 512, 64, 200, 333, 1};
  init.deviceMaxWidth = device[in.u8() & 7];
  init.deviceMaxHeight = device[in.u8() & 7];
  setPath(init.tempDirectory, s.tempDirectory);
  init.orientationSetting = static_cast<uint16_t>(in.u8() % 5);

  HB_OutputRecord output;
#if PK_HOST_CALL_WIDE
  spoolHandle = SpoolHandle::kNone;
#endif
  fillOutput(in, &output, true);
  p.perPageOutput = output.filePath[0] == 0 && output.spoolPath[0] == 0;
  HB_JobParameters job;
#if PK_HOST_CALL_WIDE
  fillJob(in, &job, &init.deviceMaxWidth);
#else
  fillJob(in, &job);
#endif
  std::vector<uint8_t> resource(4 + HB_PATH_BYTES, 0);
  std::memcpy(resource.data() + 4, s.resourcePath.data(),
              std::min(s.resourcePath.size(), HB_PATH_BYTES - 1));

  const std::vector<int> descriptors = openDescriptors();
#if PK_HOST_CALL_WIDE
  const int spoolDescriptor = openSpoolHandle(&output);
#endif
  int32_t sizeA = 0, sizeB = 0;
  const int32_t a = in.u8();
  if (HB_GetMemSize(a, in.u8(), &sizeA, &sizeB) != 0) report("HB_GetMemSize failed");
  p.handle = HB_Initialize(&init, &output, &job, p.colour.data(), nullptr, resource.data());
  static const bool trace = std::getenv("PK_HOST_CALL_TRACE") != nullptr;
#if PK_HOST_CALL_WIDE
  if (trace)
    std::fprintf(stderr, "format %s (%#x/%#x), output %s\n", wideFormatName(), job.formatterId,
                 job.codecId,
                 output.spoolPath[0] != 0 ? "spool" : p.perPageOutput ? "per page" : "file");
#endif
  if (trace) std::fprintf(stderr, "initialised: %s\n", p.handle != nullptr ? "yes" : "no");
  if (p.handle != nullptr) {
    // At most a few thousand calls, so that one input stays well within the time limit.
    // PK_HOST_CALL_TRACE=1 lists each call's number and result, and the pools' figures.
    const Pools pools = poolsOf(p.handle);
    PoolUse outsidePages;  // the pools before the call that opened the page in progress
    for (int32_t n = 0; n < 4000 && !in.done(); ++n) {
      const int32_t which = in.u8() % kCalls;
      const bool wasOpen = pageOpen(p.handle);
      if (!wasOpen) outsidePages = pageFigures(pools, p.handle);
      const int32_t result = call(p, which);
      // A call that leaves no page open (a page's end, a page start that
      // failed, a call between pages) leaves the page's pools as they were.
      if (!pageOpen(p.handle) && !pageGaveBack(outsidePages, pageFigures(pools, p.handle)))
        report(wasOpen ? "a page left objects, display-list blocks or rasters in the pools"
                       : "a call outside a page left objects, display-list blocks or rasters "
                         "in the pools");
      if (trace) {
        std::fprintf(stderr, "call %d: %d\n", which, result);
        tracePoolUse("now", poolUse(pools));
      }
      expectResult(result);
    }
    // Finalisation: its first step gives back every object, after which the
    // pools must hold nothing in use; then the two names of finalisation (by
    // the length of the program) hand the areas back.
    HB_Handle_ReleaseParts(p.handle);
    const PoolUse left = poolUse(pools);
    if (trace) tracePoolUse("after release", left);
    if (!left.empty()) report("the engine's pools still hold objects after finalisation");
    const int32_t result = size % 2 == 1 ? HB_ErrorFinalize(p.handle) : HB_Finalize(p.handle);
    if (result != 0) report("finalisation failed");
  }

#if PK_HOST_CALL_WIDE
  if (spoolDescriptor >= 0) close(spoolDescriptor);
  // The BMP formatter's pictures are its output, written to the file directory.
  for (const std::string& name : entries(s.tempDirectory))
    if ((name.rfind("ras_", 0) == 0 || name.rfind("tag_", 0) == 0) && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".bmp") == 0) {
      if (trace)
        std::fprintf(stderr, "picture %s: %zu bytes\n", name.c_str(),
                     fileBytes(s.tempDirectory + name).size());
      std::remove((s.tempDirectory + name).c_str());
    }
#endif
  // Nothing of the engine's may be left behind.
  if (!entries(s.tempDirectory).empty()) report("a temporary file was left behind");
  if (!sameDescriptors(openDescriptors(), descriptors)) report("a descriptor was left open");
  if (void* library = dlopen(s.resourcePath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(library);
    report("the resource library stayed loaded");
  }
#if PK_HOST_CALL_WIDE
  if (void* library = dlopen(s.spoolPath.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(library);
    report("the spool plug-in stayed loaded");
  }
#endif
  for (const std::string& name : entries(s.outputDirectory)) {
    if (trace) {
      // What the job wrote: each output file's size and first bytes.
      const std::vector<uint8_t> bytes = fileBytes(s.outputDirectory + name);
      std::fprintf(stderr, "output %s: %zu bytes:", name.c_str(), bytes.size());
      for (size_t i = 0; i < bytes.size() && i < 16; ++i)
        std::fprintf(stderr, " %02x", bytes[i]);
      uint64_t digest = 14695981039346656037ull;  // FNV-1a of the whole file
      for (uint8_t b : bytes) digest = (digest ^ b) * 1099511628211ull;
      std::fprintf(stderr, " (digest %016llx)\n", static_cast<unsigned long long>(digest));
    }
    std::remove((s.outputDirectory + name).c_str());
  }
}

}  // namespace
}  // namespace hostcall

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hostcall::run(data, size);
  return 0;
}

// fontconfig keeps a pattern's element array by its offset from the pattern,
// not by a pointer, so the leak checker cannot reach the arrays (and their
// value lists) of patterns fontconfig still holds: libFuzzer's check after an
// input reports them as lost whenever no stale pointer to them happens to be
// left on the stack. They are not lost; the engine's own allocations are
// checked as before.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
