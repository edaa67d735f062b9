// Differential test of the two generators: the same random primitive streams
// go to kind 1 (page buffer) and kind 0 (display list).
// - Solid colours under binary codes: kind 1's page equals kind 0's list read
//   by the test reader, with the brute-force primitive painter as a third
//   opinion, and the list rendered by the real renderer.
// - Images of pixel types 0, 1, 2 (in memory and in the page file), patterns
//   of kinds 0-2 and ternary codes: kind 1's page equals kind 0 rendered by
//   the real renderer (no colour conversion), lines expanded to pixels. Both
//   take the same host colour bytes (blue, green, red, blue never equal to
//   red), so that a generator reading them in another order fails.
// Positions and slopes lie on grids that both 16.16 stepping (kind 0) and
// double stepping (kind 1) hold exactly, so the pages must agree to the bit.
// Left out: images under a ternary code over a kind-0 pattern (where the cell
// is clear the page buffer takes P = 0 and the renderer P = 0xFF, both as
// designed) and alpha masks (kind 1 only; see the kernel tests).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_DLRenderer.h"
#include "doubles/RNDT_Distributor.h"
#include "support/PrimitivePainter.h"
#include "tests/PageManager/VBTestEnv.h"
#include "tests/Renderer/RendererAreas.h"

namespace {

constexpr int32_t W = 112;
constexpr int32_t H = 72;

enum OpKind {
  ATTRIBUTE,
  END_ATTRIBUTE,
  RECT_FLOOR,
  RECT,
  RECT_INT,
  TRAP_FLOOR,
  TRAP,
  SPAN_FLOOR,
  SPAN,
  COLUMN_FLOOR,
  COLUMN,
  SPAN_INT,
  COLUMN_INT,
  THIN_LINE,
  MASK,
  SCALED_MASK,
  RUN_LIST,
  IMAGE,
  OP_KINDS
};

struct PatternData {
  PM_Pattern pattern{};
  std::vector<uint8_t> cells;
};

struct Op {
  OpKind kind = ATTRIBUTE;
  uint32_t colour = 0;
  uint32_t rop = 12;
  int pattern = -1;
  PM_Rectangle r{};
  PM_RectangleInt ri{};
  PM_Trapezoid t{};
  PM_Span s{};
  PM_SpanInt si{};
  PM_Column c{};
  PM_ColumnInt ci{};
  PM_ThinLine l{};
  int32_t x = 0, y = 0, w = 0, h = 0, dw = 0, dh = 0;
  uint8_t polarity = 1;
  std::vector<uint8_t> bits;
  std::vector<uint16_t> counts;
  std::vector<int16_t> runs;
  uint8_t pixelType = 0;
  std::vector<uint8_t> data;  // palette (types 1, 2) then the rows
  bool oneByOne = false;
};

struct Stream {
  std::vector<PatternData> patterns;
  std::vector<Op> ops;
  bool raster = false;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}
  int32_t Int(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random_);
  }
  // A value on the grid of 1/steps between lo and hi.
  double Grid(double lo, double hi, int32_t steps) {
    return Int(static_cast<int32_t>(lo * steps), static_cast<int32_t>(hi * steps)) /
           static_cast<double>(steps);
  }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(random_());
    return v;
  }

 private:
  std::mt19937 random_;
};

// Host colour bytes come blue, green, red, and both generators must read them
// so: no pixel, palette entry or colour cell has its blue equal to its red,
// so that either generator reading them the other way round shows.
void distinctBlueAndRed(uint8_t* bytes, size_t size, size_t step) {
  for (size_t i = 0; i + 2 < size; i += step)
    if (bytes[i] == bytes[i + 2]) bytes[i + 2] = static_cast<uint8_t>(bytes[i] ^ 0x80);
}

PatternData randomPattern(Generator& g, bool maskAllowed) {
  PatternData p;
  const uint32_t kind = static_cast<uint32_t>(maskAllowed ? g.Int(0, 2) : g.Int(1, 2));
  const uint32_t w = static_cast<uint32_t>(g.Int(1, 9)), h = static_cast<uint32_t>(g.Int(1, 7));
  p.cells = g.Bytes(w * h * (kind == PM_PATTERN_CELLS ? 4 : 1));
  if (kind == PM_PATTERN_CELLS) distinctBlueAndRed(p.cells.data(), p.cells.size(), 4);
  if (kind != PM_PATTERN_CELLS)
    for (uint8_t& c : p.cells) c = g.Chance(50) ? 0xFF : c;
  p.pattern = PM_Pattern{g.Int(0, 40),
                         g.Int(0, 40),
                         w,
                         h,
                         kind,
                         static_cast<uint32_t>(g.Int(0, 0xFFFFFF)) << 8,
                         static_cast<uint32_t>(g.Int(0, 0xFFFFFF)) << 8,
                         nullptr,
                         0xFFFFFFFFu};
  return p;
}

uint32_t randomBinary(Generator& g) {
  static const uint32_t favourites[] = {12, 6, 8, 14, 10};
  return g.Chance(60) ? favourites[g.Int(0, 4)] : static_cast<uint32_t>(g.Int(0, 15));
}

// A run list whose per-line counts match the runs made.
Op randomRunList(Generator& g) {
  Op op;
  op.kind = RUN_LIST;
  op.x = g.Int(0, W / 2);
  op.y = g.Int(0, H - 10);
  const int32_t lines = g.Int(1, 9);
  for (int32_t j = 0; j < lines; ++j) {
    int32_t at = 0, n = 0;
    const int32_t want = g.Int(0, 3);
    while (n < want && at < W / 2 - 2) {
      const int32_t a = g.Int(at, W / 2 - 2), b = g.Int(a, W / 2 - 1);
      op.runs.push_back(static_cast<int16_t>(a));
      op.runs.push_back(static_cast<int16_t>(b));
      at = b + 2;
      ++n;
    }
    op.counts.push_back(static_cast<uint16_t>(n));
  }
  return op;
}

Op randomPrimitive(Generator& g) {
  Op op;
  op.kind = static_cast<OpKind>(g.Int(RECT_FLOOR, RUN_LIST));
  const int32_t y0 = g.Int(0, H - 1), y1 = g.Int(y0, std::min(H - 1, y0 + 12));
  const double xa = g.Grid(0, W - 1, 256), xb = g.Grid(xa, W - 1, 256);
  switch (op.kind) {
    case RECT_FLOOR:
    case RECT:
      op.r = PM_Rectangle{y0, y1, xa, xb};
      break;
    case RECT_INT:
      op.ri = PM_RectangleInt{y0, y1, static_cast<int32_t>(xa), static_cast<int32_t>(xb)};
      break;
    case TRAP_FLOOR:
    case TRAP: {
      // Edges on the 1/256 grid that stay on the page on every line.
      const int32_t n = y1 - y0;
      auto slope = [&](double x) {
        double dx = g.Grid(-2, 2, 256);
        return (x + dx * n < 0 || x + dx * n > W - 1) ? 0.0 : dx;
      };
      op.t = PM_Trapezoid{y0, y1, xa, xb, slope(xa), slope(xb)};
      break;
    }
    case SPAN_FLOOR:
    case SPAN:
      op.s = PM_Span{y0, xa, xb};
      break;
    case COLUMN_FLOOR:
    case COLUMN:
      op.c = PM_Column{static_cast<int32_t>(xa), g.Grid(0, H - 1, 256), 0};
      op.c.y1 = g.Grid(op.c.y0, H - 1, 256);
      break;
    case SPAN_INT:
      op.si =
          PM_SpanInt{static_cast<int16_t>(y0), static_cast<int16_t>(xa), static_cast<int16_t>(xb)};
      break;
    case COLUMN_INT:
      op.ci = PM_ColumnInt{static_cast<int16_t>(xa), static_cast<int16_t>(y0),
                           static_cast<int16_t>(y1)};
      break;
    case THIN_LINE: {
      // x and y on the 1/16 grid, a power-of-two height.
      const double height = std::ldexp(1.0, g.Int(-2, 4));
      const double ys = g.Grid(0, H - 1 - height, 16);
      op.l = PM_ThinLine{g.Grid(0, W - 1, 16), ys, g.Grid(0, W - 1, 16), ys + height};
      break;
    }
    case MASK:
    case SCALED_MASK: {
      op.w = g.Int(1, 20);
      op.h = g.Int(1, 8);
      op.dw = op.kind == MASK ? op.w : g.Int(op.w, 40);
      op.dh = op.kind == MASK ? op.h : g.Int(op.h, 16);
      op.x = g.Int(0, W - op.dw);
      op.y = g.Int(0, H - op.dh);
      op.polarity = static_cast<uint8_t>(g.Int(0, 1));
      op.bits = g.Bytes(static_cast<size_t>((op.w + 7) / 8) * op.h);
      break;
    }
    case RUN_LIST:
      return randomRunList(g);
    default:
      break;
  }
  return op;
}

Op randomImage(Generator& g) {
  Op op;
  op.kind = IMAGE;
  op.pixelType = static_cast<uint8_t>(g.Int(0, 2));
  if (g.Chance(25)) {
    // Large enough for the display list's page file (16 KB and more).
    op.pixelType = 0;
    op.w = 96;
    op.h = 60;
  } else {
    op.w = g.Int(1, 24);
    op.h = g.Int(1, 12);
  }
  op.dw = g.Int(op.w, op.w * 3);
  op.dh = g.Int(op.h, op.h * 3);
  op.x = g.Int(-op.dw / 2, W - 1);
  op.y = g.Int(-op.dh / 2, H - 1);
  const size_t palette = op.pixelType == 0 ? 0 : 768;
  const size_t rowBytes = op.pixelType == 0   ? static_cast<size_t>(op.w) * 3
                          : op.pixelType == 1 ? static_cast<size_t>(op.w + 7) / 8
                                              : static_cast<size_t>(op.w);
  op.data = g.Bytes(palette + rowBytes * op.h);
  // Type 0 rows, or the palette of types 1 and 2.
  distinctBlueAndRed(op.data.data(), op.pixelType == 0 ? op.data.size() : palette, 3);
  op.oneByOne = g.Chance(50);
  return op;
}

Stream randomStream(uint32_t seed, bool raster) {
  Generator g(seed);
  Stream stream;
  stream.raster = raster;
  const int attributes = g.Int(4, 9);
  for (int a = 0; a < attributes; ++a) {
    Op attribute;
    attribute.kind = ATTRIBUTE;
    attribute.colour = static_cast<uint32_t>(g.Int(0, 0xFFFFFF)) << 8;
    attribute.rop = randomBinary(g);
    const bool image = raster && g.Chance(40);
    if (raster) {
      const bool ternary = g.Chance(40);
      if (ternary) attribute.rop = 0x10000u | static_cast<uint32_t>(g.Int(0, 255));
      if (g.Chance(50)) {
        // Under a ternary image a kind-0 pattern is left out (see above).
        stream.patterns.push_back(randomPattern(g, !(ternary && image)));
        attribute.pattern = static_cast<int>(stream.patterns.size()) - 1;
      }
    }
    stream.ops.push_back(attribute);
    if (image) {
      stream.ops.push_back(randomImage(g));
    } else {
      const int primitives = g.Int(1, 8);
      for (int i = 0; i < primitives; ++i)
        stream.ops.push_back(g.Chance(10) ? randomRunList(g) : randomPrimitive(g));
    }
    Op end;
    end.kind = END_ATTRIBUTE;
    stream.ops.push_back(end);
  }
  return stream;
}

// The spans of an image: the part of each of its lines on the page, cut in two
// now and then.
std::vector<PM_ImageSpan> imageSpans(const Op& op) {
  std::vector<PM_ImageSpan> spans;
  const int32_t x0 = std::max(op.x, 0), x1 = std::min(op.x + op.dw - 1, W - 1);
  for (int32_t y = std::max(op.y, 0); y <= std::min(op.y + op.dh - 1, H - 1); ++y) {
    if (x1 < x0) break;
    const int32_t cut = x0 + (y * 7) % (x1 - x0 + 1);
    if (cut > x0 && (y & 1)) {
      spans.push_back(
          {static_cast<int16_t>(y), static_cast<int16_t>(x0), static_cast<int16_t>(cut - 1)});
      spans.push_back(
          {static_cast<int16_t>(y), static_cast<int16_t>(cut), static_cast<int16_t>(x1)});
    } else {
      spans.push_back(
          {static_cast<int16_t>(y), static_cast<int16_t>(x0), static_cast<int16_t>(x1)});
    }
  }
  return spans;
}

// What the streams exercised, so that the differential is known to reach
// every source.
struct Exercised {
  int imagesInFile = 0;
  int imagesInMemory = 0;
  int imageTypes[3] = {};
  int patternKinds[3] = {};
  int ternary = 0;
  int binaryRop = 0;
};

// Plays a stream into a generator of either kind; false (with a message) on
// the first refused call.
bool play(PM_Generator* h, Stream& stream, std::string* failure, Exercised* seen = nullptr) {
  for (size_t i = 0; i < stream.ops.size(); ++i) {
    Op& op = stream.ops[i];
    int32_t result = 0;
    switch (op.kind) {
      case ATTRIBUTE: {
        PM_Pattern* pattern = nullptr;
        if (op.pattern >= 0) {
          PatternData& p = stream.patterns[static_cast<size_t>(op.pattern)];
          p.pattern.data = p.cells.data();
          pattern = &p.pattern;
        }
        result = PM_Generator_StartAttribute(h, 0, op.colour, pattern, op.rop);
        if (seen != nullptr) {
          if (pattern != nullptr) seen->patternKinds[pattern->kind]++;
          if (op.rop > 0xFFFF) seen->ternary++;
          if (op.rop != 12) seen->binaryRop += op.rop <= 0xFFFF ? 1 : 0;
        }
        break;
      }
      case END_ATTRIBUTE:
        result = PM_Generator_EndAttribute(h);
        break;
      case RECT_FLOOR:
        result = PM_Generator_FillRectangleFloor(h, &op.r);
        break;
      case RECT:
        result = PM_Generator_FillRectangle(h, &op.r);
        break;
      case RECT_INT:
        result = PM_Generator_FillRectangleInt(h, &op.ri);
        break;
      case TRAP_FLOOR:
        result = PM_Generator_FillTrapezoidFloor(h, &op.t);
        break;
      case TRAP:
        result = PM_Generator_FillTrapezoid(h, &op.t);
        break;
      case SPAN_FLOOR:
        result = PM_Generator_FillSpanFloor(h, &op.s);
        break;
      case SPAN:
        result = PM_Generator_FillSpan(h, &op.s);
        break;
      case COLUMN_FLOOR:
        result = PM_Generator_FillColumnFloor(h, &op.c);
        break;
      case COLUMN:
        result = PM_Generator_FillColumn(h, &op.c);
        break;
      case SPAN_INT:
        result = PM_Generator_FillSpanInt(h, &op.si);
        break;
      case COLUMN_INT:
        result = PM_Generator_FillColumnInt(h, &op.ci);
        break;
      case THIN_LINE:
        result = PM_Generator_DrawThinLine(h, &op.l);
        break;
      case MASK: {
        PM_Mask m{op.x, op.y, op.h, op.w, op.polarity, op.bits.data()};
        result = PM_Generator_DrawMask(h, &m);
        break;
      }
      case SCALED_MASK: {
        PM_ScaledMask m{op.x, op.y, op.h, op.w, op.dh, op.dw, op.polarity, op.bits.data()};
        result = PM_Generator_DrawScaledMask(h, &m);
        break;
      }
      case RUN_LIST: {
        PM_RunList list{op.x,
                        op.y,
                        1,
                        1,
                        PM_RUNLIST_FORMAT,
                        static_cast<uint16_t>(op.counts.size()),
                        static_cast<uint16_t>(op.runs.size() / 2),
                        op.counts.data(),
                        op.runs.data()};
        result = PM_Generator_DrawRunList(h, &list);
        break;
      }
      case IMAGE: {
        PM_ImageRecord record{op.x,         op.y, op.dw, op.dh,   op.w,   op.h,
                              op.pixelType, 0,    -1,    nullptr, nullptr};
        result = PM_Generator_StartImage(h, &record);
        if (result != 0) break;
        if (seen != nullptr) {
          (record.inFile ? seen->imagesInFile : seen->imagesInMemory)++;
          seen->imageTypes[op.pixelType]++;
        }
        const size_t palette = op.pixelType == 0 ? 0 : 768;
        if (palette > 0) std::memcpy(record.buffer, op.data.data(), palette);
        const size_t rows = op.data.size() - palette;
        if (record.inFile) {
          if (std::fwrite(op.data.data() + palette, 1, rows, record.file) != rows) result = 1;
        } else {
          std::memcpy(record.buffer + palette, op.data.data() + palette, rows);
        }
        const std::vector<PM_ImageSpan> spans = imageSpans(op);
        if (op.oneByOne) {
          result |= PM_Generator_BeginImageSpans(h);
          for (const PM_ImageSpan& span : spans) result |= PM_Generator_AddImageSpan(h, &span);
          result |= PM_Generator_EndImageSpans(h);
        } else {
          result |=
              PM_Generator_DrawImageSpans(h, spans.data(), static_cast<int32_t>(spans.size()));
          if (spans.empty()) result |= PM_Generator_EndImageSpans(h);
        }
        break;
      }
      default:
        break;
    }
    if (result != 0) {
      *failure =
          "operation " + std::to_string(i) + " of kind " + std::to_string(op.kind) + " refused";
      return false;
    }
  }
  return true;
}

// 0x00RRGGBB pixels of a page.
using Pixels = std::vector<uint32_t>;

std::string firstDifference(const Pixels& got, const Pixels& want) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i)
    if (got[i] != want[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "x %zu, y %zu: %06X != %06X", i % W, i / W, got[i], want[i]);
      return text;
    }
  return got.size() == want.size() ? "" : "sizes differ";
}

// The brute-force painter's reading of a solid stream.
Pixels painted(const Stream& stream) {
  TestBitmap bitmap(W, H, 0xFFFFFF);
  PrimitivePainter painter(W, H);
  uint32_t colour = 0, code = 12;
  for (const Op& op : stream.ops) {
    PrimitivePainter::Coverage c;
    switch (op.kind) {
      case ATTRIBUTE:
        colour = op.colour >> 8;
        code = op.rop & 0xFF;
        painter.SetRop(code != 12);
        continue;
      case RECT_FLOOR:
        c = painter.RectangleFloor(op.r);
        break;
      case RECT:
        c = painter.Rectangle(op.r);
        break;
      case RECT_INT:
        c = painter.RectangleInt(op.ri);
        break;
      case TRAP_FLOOR:
        c = painter.TrapezoidFloor(op.t);
        break;
      case TRAP:
        c = painter.Trapezoid(op.t);
        break;
      case SPAN_FLOOR:
        c = painter.SpanFloor(op.s);
        break;
      case SPAN:
        c = painter.Span(op.s);
        break;
      case COLUMN_FLOOR:
        c = painter.ColumnFloor(op.c);
        break;
      case COLUMN:
        c = painter.Column(op.c);
        break;
      case SPAN_INT:
        c = painter.SpanInt(op.si);
        break;
      case COLUMN_INT:
        c = painter.ColumnInt(op.ci);
        break;
      case THIN_LINE:
        c = painter.ThinLine(op.l);
        break;
      case MASK:
        c = painter.Mask(PM_Mask{op.x, op.y, op.h, op.w, op.polarity, op.bits.data()});
        break;
      case SCALED_MASK:
        c = painter.ScaledMask(
            PM_ScaledMask{op.x, op.y, op.h, op.w, op.dh, op.dw, op.polarity, op.bits.data()});
        break;
      case RUN_LIST:
        c = painter.RunList(PM_RunList{
            op.x, op.y, 1, 1, PM_RUNLIST_FORMAT, static_cast<uint16_t>(op.counts.size()),
            static_cast<uint16_t>(op.runs.size() / 2), op.counts.data(), op.runs.data()});
        break;
      default:
        continue;
    }
    PrimitivePainter::Paint(&bitmap, c, colour, code);
  }
  return bitmap.pixels;
}

// Kind 0 rendered by the renderer into the distributor double: four bytes a
// pixel, no colour conversion.
class RenderRig {
 public:
  RenderRig() : areas_(1 << 20, 1 << 20), output_(256 << 10), distributor_(W) {
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
    RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
    colour_ = RND_CstParameter_Create(block.data(), output_.services(), nullptr);
    renderer_ = RND_Renderer_Create(areas_.services(), 1, 0, W - 1, H, colour_);
    links_ = RNDT_DistributorLinks(RND_DLRENDERER_LINKS);
    if (renderer_ != nullptr) renderer_->state->links = &links_;
  }
  ~RenderRig() {
    RND_Renderer_Destroy(renderer_);
    RND_CstParameter_Destroy(colour_);
  }
  RND_Renderer* renderer() const { return renderer_; }
  RNDT_Distributor& distributor() { return distributor_; }

  Pixels Render(PM_PageDescriptor* page, std::string* failure) {
    const ES_PixelFormat format{2, 4, 2, 1};
    int32_t outputFiles[2] = {7, 8};
    if (RND_Renderer_RenderPage(renderer_, distributor_.handle(), page, &format, 0, outputFiles) !=
        0) {
      *failure = "render failed";
      return {};
    }
    Pixels out;
    for (const RNDT_PutLine& line : distributor_.lines) {
      for (const RNDT_PutSpan& span : line.spans) {
        for (int32_t x = span.x0; x <= span.x1; ++x) {
          uint8_t bytes[4];
          if (span.flags & ES_SPAN_LITERAL)
            std::memcpy(bytes, &span.bytes[static_cast<size_t>(x - span.x0) * 4], 4);
          else
            std::memcpy(bytes, &span.word, 4);
          // The pass writes blue, green, red and a spare byte.
          out.push_back(static_cast<uint32_t>(bytes[2]) << 16 |
                        static_cast<uint32_t>(bytes[1]) << 8 | bytes[0]);
        }
      }
    }
    return out;
  }

 private:
  ImagingAreas areas_;
  OutputArea output_;
  RNDT_Distributor distributor_;
  RND_DLRendererLinks links_{};
  RND_CstParameter* colour_ = nullptr;
  RND_Renderer* renderer_ = nullptr;
};

// The three roads of a stream, over environments kept from seed to seed: the
// page buffer (kind 1), the display list (kind 0, read by the test reader or
// rendered by the renderer).
class Roads {
 public:
  Roads() {
    // Images of 16 KB and more to the page file, as the display list keeps them.
    vb_.vb()->store->memoryLimit = 0x4000;
  }

  Pixels PageBuffer(Stream& stream, std::string* failure, Exercised* seen = nullptr) {
    PM_Generator* h = vb_.handle();
    PM_Generator_ReleasePage(h);
    if (PM_Generator_StartPage(h, W, H, 0, PIXEL_FORMAT_RGB) != 0) {
      *failure = "no page buffer";
      return {};
    }
    if (!play(h, stream, failure, seen)) return {};
    Pixels out;
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) out.push_back(vb_.At(x, y));
    return out;
  }

  Pixels ReadList(Stream& stream, std::string* failure) {
    DLTestReader reader;
    if (!restartList(failure) || !play(dl_.handle(), stream, failure)) return {};
    if (!dl_.Read(&reader)) {
      *failure = "list unreadable: " + reader.error();
      return {};
    }
    return reader.Paint(0xFFFFFF).pixels;
  }

  Pixels Rendered(Stream& stream, std::string* failure) {
    if (!restartList(failure) || !play(dl_.handle(), stream, failure)) return {};
    PM_PageDescriptor* page = dl_.Finish();
    if (page == nullptr || rig_.renderer() == nullptr) {
      *failure = "no page or no renderer";
      return {};
    }
    rig_.distributor().Reset();
    return rig_.Render(page, failure);
  }

  RenderRig& rig() { return rig_; }

 private:
  bool restartList(std::string* failure) {
    PM_Generator_ReleasePage(dl_.handle());
    if (PM_Generator_StartPage(dl_.handle(), W, H, 0, PIXEL_FORMAT_RGB) == 0) return true;
    *failure = "no list page";
    return false;
  }

  PageBufferEnv vb_{W, H, 2u << 20};
  GeneratorEnv dl_{W, H, 1u << 20};
  RenderRig rig_;
};

TEST(VBDifferential, SolidStreamsAgreeWithTheListReaderThePainterAndTheRenderer) {
  Roads roads;
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    SCOPED_TRACE(seed);
    std::string failure;
    Stream stream = randomStream(seed, false);
    const Pixels vb = roads.PageBuffer(stream, &failure);
    ASSERT_FALSE(vb.empty()) << failure;
    const Pixels list = roads.ReadList(stream, &failure);
    ASSERT_FALSE(list.empty()) << failure;
    EXPECT_EQ(firstDifference(vb, list), "");
    EXPECT_EQ(firstDifference(vb, painted(stream)), "");
    if (seed % 4 == 0) {
      const Pixels renderer = roads.Rendered(stream, &failure);
      ASSERT_FALSE(renderer.empty()) << failure;
      EXPECT_EQ(firstDifference(vb, renderer), "");
    }
  }
}

TEST(VBDifferential, ImagePatternAndTernaryStreamsAgreeWithTheRenderer) {
  Roads roads;
  Exercised seen;
  for (uint32_t seed = 100; seed < 148; ++seed) {
    SCOPED_TRACE(seed);
    std::string failure;
    Stream stream = randomStream(seed, true);
    const Pixels vb = roads.PageBuffer(stream, &failure, &seen);
    ASSERT_FALSE(vb.empty()) << failure;
    const Pixels renderer = roads.Rendered(stream, &failure);
    ASSERT_FALSE(renderer.empty()) << failure;
    EXPECT_EQ(firstDifference(vb, renderer), "");
  }
  EXPECT_GT(seen.imagesInFile, 3);
  EXPECT_GT(seen.imagesInMemory, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GT(seen.imageTypes[i], 2) << i;
    EXPECT_GT(seen.patternKinds[i], 2) << i;
  }
  EXPECT_GT(seen.ternary, 10);
  EXPECT_GT(seen.binaryRop, 10);
}

// The painted range of one line of a page (black on white), or {1, 0}.
std::pair<int32_t, int32_t> paintedRange(const Pixels& page, int32_t y) {
  int32_t first = -1, last = -1;
  for (int32_t x = 0; x < W; ++x)
    if (page[static_cast<size_t>(y) * W + x] == 0) {
      if (first < 0) first = x;
      last = x;
    }
  return first < 0 ? std::make_pair(1, 0) : std::make_pair(first, last);
}

TEST(VBDifferential, RealTrapezoidEdgesDifferOnlyNearARoundingPoint) {
  // Kind 0 steps a trapezoid object's edges in 16.16, kind 1 in double: with
  // edges anywhere, a line may differ only where an edge passes within 1/64
  // pixel of the point where its pixel changes.
  Roads roads;
  Generator g(77);
  int differing = 0;
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    const bool roundHalf = (i & 1) != 0;
    const int32_t y0 = g.Int(0, H - 20), n = g.Int(5, 19);
    auto real = [&](double lo, double hi) {
      return lo + (hi - lo) * g.Int(0, 1 << 30) / static_cast<double>(1 << 30);
    };
    PM_Trapezoid t{y0,          y0 + n - 1, real(1, W / 2.0), real(W / 2.0, W - 2),
                   real(-1, 1), real(-1, 1)};
    for (double* edge : {&t.dxLeft, &t.dxRight}) {
      const double start = edge == &t.dxLeft ? t.xLeft : t.xRight;
      if (start + *edge * n < 1 || start + *edge * n > W - 2) *edge = 0;
    }
    Stream stream;
    Op attribute;
    attribute.colour = 0;
    stream.ops.push_back(attribute);
    Op trapezoid;
    trapezoid.kind = roundHalf ? TRAP : TRAP_FLOOR;
    trapezoid.t = t;
    stream.ops.push_back(trapezoid);
    std::string failure;
    const Pixels vb = roads.PageBuffer(stream, &failure);
    const Pixels list = roads.ReadList(stream, &failure);
    ASSERT_FALSE(vb.empty() || list.empty()) << failure;
    // How far the exact edge lies from the point where its pixel changes.
    auto nearRounding = [roundHalf](long double x) {
      const long double shifted = roundHalf ? x + 0.5L : x;
      return std::fabs(shifted - std::nearbyint(shifted)) < 1.0L / 64;
    };
    for (int32_t k = 0; k < n; ++k) {
      const auto a = paintedRange(vb, y0 + k), b = paintedRange(list, y0 + k);
      if (a == b) continue;
      ++differing;
      const long double left = t.xLeft + static_cast<long double>(t.dxLeft) * k;
      const long double right = t.xRight + static_cast<long double>(t.dxRight) * k;
      EXPECT_TRUE(a.first == b.first || nearRounding(left)) << "line " << y0 + k;
      EXPECT_TRUE(a.second == b.second || nearRounding(right)) << "line " << y0 + k;
    }
  }
  // Rare, as the tolerance is narrow.
  EXPECT_LT(differing, 20);
}

TEST(VBDifferential, TheRendererRefusesAPageBufferDescriptor) {
  PageBufferEnv env(W, H, 2u << 20);
  ASSERT_EQ(env.Attribute(0x102030), 0);
  PM_RectangleInt r{0, H - 1, 0, W - 1};
  ASSERT_EQ(PM_Generator_FillRectangleInt(env.handle(), &r), 0);
  PM_PageDescriptor* page = nullptr;
  ASSERT_EQ(PM_Generator_FinishPage(env.handle(), &page), 0);
  RenderRig rig;
  ASSERT_NE(rig.renderer(), nullptr);
  TraceCapture trace;
  const ES_PixelFormat format{2, 4, 2, 1};
  int32_t outputFiles[2] = {7, 8};
  EXPECT_EQ(RND_Renderer_RenderPage(rig.renderer(), rig.distributor().handle(), page, &format, 0,
                                    outputFiles),
            1);
  EXPECT_EQ(trace.countPrefix("ERR:"), 1);
  EXPECT_TRUE(rig.distributor().calls.empty());
  // The rows are untouched.
  EXPECT_EQ(env.At(5, 5), 0x102030u);
}

}  // namespace
