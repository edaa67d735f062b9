/*
 * Builds display-list pages from test descriptions, predicts what a renderer should output for
 * them, and drives a real renderer for comparison. AddRandom and AddRandomBase fill a TestPage's
 * attributes, images, patterns, objects and base spans, and Build then lays those out in the
 * page's own memory block and returns a descriptor that points into the page. ReferenceRender
 * paints the same description line by line into expected pixels and classes. ExpandPut checks a
 * renderer's output span line and flattens it to the same form, so the two can be compared byte
 * for byte. RendererRig creates the colour parameter and renderer, and ReplayBase feeds the base
 * spans to its distributor.
 */
#include "RenderHarness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Moves byte k to position offsets[k], so {1,2,3,0} turns {a,b,c,d} into {d,a,b,c}. The copy in
// `in` is needed because the writes land on bytes still to be read.
void placeBytes(const int32_t offsets[4], uint8_t* bytes) {
  uint8_t in[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  for (int k = 0; k < 4; ++k) bytes[offsets[k]] = in[k];
}

// Lets outputColour skip the permutation for the plain layout {0,1,2,3}.
bool isIdentity(const int32_t offsets[4]) {
  return offsets[0] == 0 && offsets[1] == 1 && offsets[2] == 2 && offsets[3] == 3;
}

// The colour a span line shows for a display-list colour of a class.
void outputColour(const RenderSetup& setup, int32_t cls, uint8_t bytes[4]) {
  // The class conversion runs only when the setup asks for colour, and it always comes before the
  // byte placement.
  if (setup.colour) RNDT_ConvertColour(bytes, cls);
  if (!isIdentity(setup.offsets)) placeBytes(setup.offsets, bytes);
}

// Rounds a 16.16 value half up through a float. The float keeps only 24 bits of mantissa, so large
// values are rounded before the half is added. Because trunc rounds toward zero, 1.5 gives 2 and
// -1.5 gives -1.
int32_t roundHalf(int32_t v) {
  float f = static_cast<float>(v / 65536.0);
  return static_cast<int32_t>(std::trunc(static_cast<double>(f) + 0.5));
}

// Adds modulo 2^32 in unsigned arithmetic, so position steps that overflow wrap as two's
// complement instead of being undefined.
int32_t wrapAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Every run (inclusive, unclipped) an object paints on line y.
std::vector<std::pair<int32_t, int32_t>> runsOn(const TestObject& o, int32_t y) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  // k is the line's index within the object, so lines above firstLine paint nothing.
  int32_t k = y - o.firstLine;
  if (k < 0) return runs;
  if (o.kind == PM_DLOBJ_SPANS) {
    // Span objects ignore lineCount; a run shows on the line whose dy equals k.
    for (const TestRun& r : o.runs)
      if (r.dy == k) runs.push_back({r.x0, r.x1});
    return runs;
  }
  if (k >= o.lineCount) return runs;
  switch (o.kind) {
    case PM_DLOBJ_RUN:
      runs.push_back({o.x0, o.x1});
      break;
    case PM_DLOBJ_EDGE: {
      // The edge covers the integer parts of this line's position and the next one, in either
      // order. For example, x=10<<16, dx=3<<16 and k=2 give here=16<<16 and next=19<<16, so the
      // run is 16..19. k*dx is formed in 64 bits and then wrapped.
      int32_t here = wrapAdd(o.x, static_cast<int64_t>(k) * o.dx);
      int32_t next = wrapAdd(here, o.dx);
      int32_t a = here >> 16, b = next >> 16;
      runs.push_back({std::min(a, b), std::max(a, b)});
      break;
    }
    case PM_DLOBJ_TRAPEZOID_FLOOR: {
      // The floor variant takes the integer parts of both edges and keeps the right edge
      // inclusive; a line where they cross paints nothing.
      int32_t a = wrapAdd(o.l, static_cast<int64_t>(k) * o.dl) >> 16;
      int32_t b = wrapAdd(o.r, static_cast<int64_t>(k) * o.dr) >> 16;
      if (b >= a) runs.push_back({a, b});
      break;
    }
    case PM_DLOBJ_TRAPEZOID: {
      // The rounded variant treats the rounded right edge as exclusive: l=1.5 and r=5.5 round to 2
      // and 6, so the run is 2..5.
      int32_t a = roundHalf(wrapAdd(o.l, static_cast<int64_t>(k) * o.dl));
      int32_t b = roundHalf(wrapAdd(o.r, static_cast<int64_t>(k) * o.dr)) - 1;
      if (b >= a) runs.push_back({a, b});
      break;
    }
  }
  return runs;
}

void imageRecordPixel(const TestImage& image, int32_t x, int32_t y, uint8_t out[4]) {
  // Only geometry and ropCode are set. ropCode carries the seed exactly as Build sets it, so
  // RNDT_ImagePixel sees the same values for the reference as for the stored record.
  PM_DLRaster record{};
  record.x = image.x;
  record.y = image.y;
  record.destinationWidth = image.dw;
  record.destinationHeight = image.dh;
  record.sourceWidth = image.sw;
  record.sourceHeight = image.sh;
  record.ropCode = image.seed;
  RNDT_ImagePixel(&record, x, y, out);
}

}  // namespace

// Encodes runs 1 onward, each relative to the run before it. Run 0 is not coded here; Build writes
// it into the payload head.
std::vector<uint8_t> EncodeRunList(const std::vector<TestRun>& runs) {
  std::vector<uint8_t> codes;
  auto code = [&](int32_t g, int32_t dx, int32_t w) {
    // A one-byte code holds 16*w + 8*g + dx + 4, so w=3, g=1, dx=-1 gives 59. With w at most 7 it
    // stays below 0x80, and with w at least 1 it stays at 16 or above, above the bare repeat
    // counts 2 to 7.
    if (dx >= -4 && dx <= 3 && w <= 7) {
      codes.push_back(static_cast<uint8_t>(16 * w + 8 * g + dx + 4));
    } else if (dx >= -64 && dx <= 63 && w <= 63) {
      // A two-byte code starts at 0x80..0xBF and biases dx by 64 into the low seven bits of the
      // second byte, with g in the top bit.
      codes.push_back(static_cast<uint8_t>(0x80 + w));
      codes.push_back(static_cast<uint8_t>(128 * g + dx + 64));
    } else {
      // A four-byte code starts at 0xC0 plus the high bits of the width. dx is biased by 0x4000,
      // so it is stored as a non-negative 15-bit value under the g bit.
      int32_t d = dx + 0x4000;
      codes.push_back(static_cast<uint8_t>(0xC0 + (w >> 8)));
      codes.push_back(static_cast<uint8_t>(w & 0xFF));
      codes.push_back(static_cast<uint8_t>(128 * g + (d >> 8)));
      codes.push_back(static_cast<uint8_t>(d & 0xFF));
    }
  };
  size_t i = 1;
  while (i < runs.size()) {
    const TestRun& previous = runs[i - 1];
    const TestRun& run = runs[i];
    int32_t g = run.dy - previous.dy;
    // A gap of two or more lines becomes a skip of g-1 lines followed by a code with a one-line
    // step. The skip count must fit a byte, which AddRandom ensures by trimming.
    if (g >= 2) {
      codes.push_back(PM_DLCODE_SKIP);
      codes.push_back(static_cast<uint8_t>(g - 1));
      g = 1;
    }
    int32_t dx = run.x0 - previous.x0;
    int32_t w = run.x1 - run.x0 + 1;
    code(g, dx, w);
    // Following runs one line (or no line) apart with the same step and width
    // share the code through a repeat count.
    size_t j = i + 1;
    // The repeat only matches later runs whose gap equals the adjusted g, so a run after a skip
    // repeats only for runs one line apart. The 255 cap keeps the count within a byte.
    while (j < runs.size() && j - i < 255 && runs[j].dy - runs[j - 1].dy == g &&
           runs[j].x0 - runs[j - 1].x0 == dx && runs[j].x1 - runs[j].x0 + 1 == w) {
      ++j;
    }
    // uses counts the coded run itself. One use adds nothing, 2 to 7 add a bare count byte, and 8
    // or more add a long-repeat marker and the count. For example, five runs each one line down,
    // two pixels right and four wide give one code followed by the byte 5.
    size_t uses = j - i;
    if (uses >= 8) {
      codes.push_back(PM_DLCODE_LONG_REPEAT);
      codes.push_back(static_cast<uint8_t>(uses));
    } else if (uses >= 2) {
      codes.push_back(static_cast<uint8_t>(uses));
    }
    i = j;
  }
  return codes;
}

TestPage::TestPage(int32_t w, int32_t h, int32_t kind)
    : width(w), height(h), outputKind(kind), memory_(1 << 20, 0) {}

uint8_t* TestPage::place(size_t bytes, size_t align) {
  // A bump allocator: used_ is rounded up to the alignment first, so used_=5 with align 4 places
  // at 8. Running past the block aborts.
  used_ = (used_ + align - 1) / align * align;
  uint8_t* p = memory_.data() + used_;
  used_ += bytes;
  if (used_ > memory_.size()) std::abort();
  return p;
}

// Records refer to each other by position relative to the block base, not by raw pointer.
PM_DLRef TestPage::ref(const void* p) const { return PM_DL_Ref(memory_.data(), p); }

PM_PageDescriptor* TestPage::Build() {
  // One list head per line, all empty. Line flags are copied and padded with zeros to the page
  // height.
  heads_.assign(static_cast<size_t>(height), PM_DLREF_NONE);
  flags_ = lineFlags;
  flags_.resize(static_cast<size_t>(height), 0);
  // Images and patterns are placed before objects, because objects look up imageRecords and
  // patternRecords by the attribute's index.
  for (const TestImage& image : images) {
    auto* record = reinterpret_cast<PM_DLRaster*>(place(sizeof(PM_DLRaster), 8));
    *record = PM_DLRaster{};
    record->recordKind = PM_DLRASTER_IMAGE;
    record->pixelType = PM_PIXEL_RGB32;
    record->ropCode = image.seed;
    record->x = image.x;
    record->y = image.y;
    record->destinationWidth = image.dw;
    record->destinationHeight = image.dh;
    record->sourceWidth = image.sw;
    record->sourceHeight = image.sh;
    record->fileOffset = -1;
    // An image without pixels keeps the null data pointer from the value-initialised record.
    if (!image.pixels.empty()) {
      record->data = place(image.pixels.size(), 4);
      std::memcpy(record->data, image.pixels.data(), image.pixels.size());
    }
    imageRecords.push_back(record);
  }
  for (const TestPattern& pattern : patterns) {
    auto* record = reinterpret_cast<PM_DLPatternRaster*>(place(sizeof(PM_DLPatternRaster), 8));
    *record = PM_DLPatternRaster{};
    record->recordKind = PM_DLRASTER_PATTERN;
    record->patternKind = pattern.kind;
    record->ropCode = 12;
    record->originX = pattern.ox;
    record->originY = pattern.oy;
    record->width = pattern.w;
    record->height = pattern.h;
    std::memcpy(record->colourA, pattern.a, 4);
    std::memcpy(record->colourB, pattern.b, 4);
    record->cells = place(pattern.cells.size(), 1);
    std::memcpy(record->cells, pattern.cells.data(), pattern.cells.size());
    record->identifier = -1;
    patternRecords.push_back(record);
  }
  for (const TestObject& o : objects) {
    const TestAttribute& attribute = attributes[static_cast<size_t>(o.attribute)];
    std::vector<uint8_t> codes;
    // Payload sizes are 4 for a run, 8 for an edge and 16 for either trapezoid; spans take the
    // 4-byte first run plus their codes.
    size_t payload = 16;
    if (o.kind == PM_DLOBJ_RUN) payload = 4;
    if (o.kind == PM_DLOBJ_EDGE) payload = 8;
    if (o.kind == PM_DLOBJ_SPANS) {
      // A test can give raw codes, and rawLength at or above zero selects them over the encoded
      // run list.
      codes = o.rawLength >= 0 ? o.rawCodes : EncodeRunList(o.runs);
      payload = 4 + codes.size();
    }
    auto* object = reinterpret_cast<PM_DLObject*>(place(sizeof(PM_DLObject) + payload, 4));
    // The attribute index plus one goes into the flags as the object's order, beside its kind and
    // class.
    uint32_t order = static_cast<uint32_t>(o.attribute + 1);
    object->flags = order << PM_DLOBJ_ORDER_SHIFT | o.kind | attribute.cls;
    if (attribute.source == TestAttribute::SOLID) {
      std::memcpy(&object->value, attribute.colour, 4);
    } else {
      object->flags |= PM_DLOBJ_RASTER;
      object->value = attribute.source == TestAttribute::IMAGE
                          ? ref(imageRecords[static_cast<size_t>(attribute.image)])
                          : ref(patternRecords[static_cast<size_t>(attribute.pattern)]);
    }
    uint8_t* p = PM_DLObject_Payload(object);
    if (o.kind == PM_DLOBJ_SPANS) {
      // With raw codes, the declared length comes from rawLength, not from the codes' size. o.runs
      // must hold at least one run, since run 0 is read unconditionally.
      object->a = static_cast<uint16_t>(o.rawLength >= 0 ? 4 + o.rawLength : payload);
      object->b = 0;
      PM_DLSpansPayload first{static_cast<uint16_t>(o.runs[0].x0),
                              static_cast<uint16_t>(o.runs[0].x1)};
      std::memcpy(p, &first, 4);
      if (!codes.empty()) std::memcpy(p + 4, codes.data(), codes.size());
    } else {
      object->a = 0;
      object->b = static_cast<uint16_t>(o.lineCount);
      if (o.kind == PM_DLOBJ_RUN) {
        PM_DLRunPayload run{static_cast<uint16_t>(o.x0), static_cast<uint16_t>(o.x1)};
        std::memcpy(p, &run, sizeof run);
      } else if (o.kind == PM_DLOBJ_EDGE) {
        PM_DLEdgePayload edge{o.x, o.dx};
        std::memcpy(p, &edge, sizeof edge);
      } else {
        PM_DLTrapezoidPayload t{o.l, o.r, o.dl, o.dr};
        std::memcpy(p, &t, sizeof t);
      }
    }
    // Each object is pushed onto the front of its first line's list, so a line's list runs from
    // the last added object to the first.
    object->next = heads_[static_cast<size_t>(o.firstLine)];
    heads_[static_cast<size_t>(o.firstLine)] = ref(object);
  }
  table_.lineFlags = flags_.data();
  table_.heads = heads_.data();
  table_.pageRasterFile = nullptr;
  // The returned descriptor points at members of this page. It holds only while the page lives and
  // until Build runs again.
  page_ = PM_PageDescriptor{};
  page_.width = width;
  page_.height = height;
  page_.ropFlag = ropFlag;
  page_.outputKind = outputKind;
  page_.lineTable = &table_;
  page_.base = memory_.data();
  return &page_;
}

void TestPage::AddRandom(std::mt19937& random, int objectCount, bool withRaster) {
  // Both bounds are inclusive; hi - lo + 1 must be positive.
  auto uniform = [&](int32_t lo, int32_t hi) {  // inclusive
    return lo + static_cast<int32_t>(random() % static_cast<uint32_t>(hi - lo + 1));
  };
  int attribute = -1;
  int left = 0;
  for (int n = 0; n < objectCount; ++n) {
    // One attribute is shared by the next one to four objects, so objects' attribute indices never
    // decrease.
    if (left == 0) {
      TestAttribute a;
      a.cls = static_cast<uint32_t>(uniform(0, 2));
      for (uint8_t& b : a.colour) b = static_cast<uint8_t>(random());
      // RGB pages get 12 in the fourth colour byte.
      if (outputKind == PM_OUTPUT_KIND_RGB) a.colour[3] = 12;
      // Eight of the ten values leave the attribute's source as constructed. 8 makes an image and
      // 9 a pattern, and neither is possible without withRaster.
      int source = withRaster ? uniform(0, 9) : 0;
      if (source == 8) {
        TestImage image;
        image.x = static_cast<int16_t>(uniform(-20, width));
        image.y = static_cast<int16_t>(uniform(-5, height));
        image.sw = static_cast<uint16_t>(uniform(1, 40));
        // Destination sizes are whole multiples of the source: widths one to three times, heights
        // one to four times.
        image.dw = static_cast<uint16_t>(image.sw * uniform(1, 3));
        image.sh = static_cast<uint16_t>(uniform(1, 20));
        image.dh = static_cast<uint16_t>(image.sh * uniform(1, 4));
        image.seed = static_cast<uint8_t>(random());
        a.source = TestAttribute::IMAGE;
        a.image = static_cast<int>(images.size());
        images.push_back(image);
      } else if (source == 9) {
        TestPattern pattern;
        pattern.kind = static_cast<uint8_t>(uniform(0, 1));
        pattern.w = static_cast<uint16_t>(uniform(1, 9));
        pattern.h = static_cast<uint16_t>(uniform(1, 4));
        pattern.ox = static_cast<int16_t>(uniform(0, pattern.w - 1));
        pattern.oy = static_cast<int16_t>(uniform(0, pattern.h - 1));
        for (uint8_t& b : pattern.a) b = static_cast<uint8_t>(random());
        for (uint8_t& b : pattern.b) b = static_cast<uint8_t>(random());
        pattern.cells.resize(static_cast<size_t>(pattern.w) * pattern.h);
        // Pattern cells are either fully set (0xFF) or clear (0), matching the test
        // ReferenceRender applies.
        for (uint8_t& c : pattern.cells) c = random() % 2 ? 0xFF : 0x00;
        a.source = TestAttribute::PATTERN;
        a.pattern = static_cast<int>(patterns.size());
        patterns.push_back(pattern);
      }
      attributes.push_back(a);
      ++attribute;
      left = uniform(1, 4);
    }
    --left;
    TestObject o;
    o.attribute = attribute;
    // The kind is one of 0, 16, 32, 48 or 64.
    o.kind = static_cast<uint32_t>(uniform(0, 4)) << 4;
    o.firstLine = uniform(0, height - 1);
    // An object may run up to four lines past the page's bottom edge.
    o.lineCount = uniform(1, std::min(60, height - o.firstLine + 4));
    // A 16.16 position with a whole pixel on the page and a random fraction.
    auto position = [&]() { return uniform(0, width - 1) << 16 | uniform(0, 0xFFFF); };
    auto keepOnPage = [&](int32_t start, int32_t* step) {
      // A step that would carry the position left of 0 is turned around.
      if (static_cast<int64_t>(start) + static_cast<int64_t>(*step) * o.lineCount < 0)
        *step = -*step;
    };
    switch (o.kind) {
      case PM_DLOBJ_RUN:
        o.x0 = uniform(0, width + 8);
        o.x1 = o.x0 + uniform(0, width / 2);
        break;
      case PM_DLOBJ_EDGE:
        o.x = position();
        o.dx = uniform(-4 << 16, 4 << 16);
        keepOnPage(o.x, &o.dx);
        break;
      case PM_DLOBJ_TRAPEZOID_FLOOR:
      case PM_DLOBJ_TRAPEZOID:
        o.l = position();
        // A quarter of trapezoids start with r up to three pixels left of l, which makes empty
        // lines. The others open up to half the page width, since width<<15 is width/2 in 16.16.
        o.r = random() % 4 == 0 ? o.l - uniform(0, 3 << 16) : o.l + uniform(0, width << 15);
        if (o.r < 0) o.r = 0;
        o.dl = uniform(-3 << 16, 3 << 16);
        o.dr = uniform(-3 << 16, 3 << 16);
        keepOnPage(o.l, &o.dl);
        keepOnPage(o.r, &o.dr);
        break;
      case PM_DLOBJ_SPANS: {
        int32_t dy = 0;
        int32_t lines = uniform(1, 40);
        // A stripe reuses one x0 and width throughout, giving the encoder long repeats; other runs
        // are random and now and then up to 300 wide.
        bool stripe = random() % 3 == 0;
        int32_t x0 = uniform(0, width - 1), w = uniform(1, 30);
        for (int32_t line = 0; line < lines; ++line) {
          // The first line always gets at least one run, which Build needs for the payload head.
          // Several runs on one line share a dy, which codes as a zero-line step.
          int32_t count = line == 0 ? uniform(1, 3) : uniform(0, 3);
          for (int32_t c = 0; c < count; ++c) {
            if (!stripe) {
              x0 = uniform(0, width + 4);
              w = uniform(1, random() % 8 == 0 ? 300 : 20);
            }
            o.runs.push_back({dy, x0, x0 + w - 1});
          }
          dy += random() % 6 == 0 ? uniform(2, 40) : 1;
        }
        // Keeps the last gap below 255 lines, so its skip count fits a byte.
        while (o.runs.size() > 1 && o.runs.back().dy >= 255 + o.runs[o.runs.size() - 2].dy) {
          o.runs.pop_back();
        }
        break;
      }
    }
    objects.push_back(o);
  }
}

void TestPage::AddRandomBase(std::mt19937& random) {
  // Each line gets contiguous spans from 0 to width-1, each 1 to width/3+1 pixels long. A third of
  // them are literal, with their own random pixels.
  base.assign(static_cast<size_t>(height), {});
  for (auto& line : base) {
    int32_t x = 0;
    while (x < width) {
      TestBaseSpan span{};
      span.x0 = x;
      span.x1 = std::min(width - 1, x + static_cast<int32_t>(random() % (width / 3 + 1)));
      span.cls = random() % 4;
      span.literal = random() % 3 == 0;
      for (uint8_t& b : span.colour) b = static_cast<uint8_t>(random());
      if (span.literal) {
        span.pixels.resize(static_cast<size_t>(span.x1 - span.x0 + 1) * 4);
        for (uint8_t& b : span.pixels) b = static_cast<uint8_t>(random());
      }
      line.push_back(span);
      x = span.x1 + 1;
    }
  }
}

std::vector<ExpandedLine> ReferenceRender(const TestPage& page, const RenderSetup& setup) {
  const int32_t bpp = setup.format.bytesPerPixel;
  uint8_t white[4] = {0, 0, 0, 0};
  // Unpainted pixels are white on RGB pages and zero otherwise. Their colour converts with class
  // 0, but their class stays 3.
  if (page.outputKind == PM_OUTPUT_KIND_RGB) white[0] = white[1] = white[2] = 255;
  outputColour(setup, 0, white);
  // Colours as the span line shows them.
  std::vector<std::array<uint8_t, 4>> solid(page.attributes.size());
  std::vector<std::array<uint8_t, 8>> patternColours(page.patterns.size());
  for (size_t i = 0; i < page.attributes.size(); ++i) {
    const TestAttribute& a = page.attributes[i];
    std::memcpy(solid[i].data(), a.colour, 4);
    // Solid and pattern colours are converted once per attribute, using that attribute's class.
    // Image pixels are used as RNDT_ImagePixel returns them.
    outputColour(setup, static_cast<int32_t>(a.cls), solid[i].data());
    if (a.source == TestAttribute::PATTERN) {
      const TestPattern& p = page.patterns[static_cast<size_t>(a.pattern)];
      std::memcpy(patternColours[static_cast<size_t>(a.pattern)].data(), p.a, 4);
      std::memcpy(patternColours[static_cast<size_t>(a.pattern)].data() + 4, p.b, 4);
      outputColour(setup, static_cast<int32_t>(a.cls),
                   patternColours[static_cast<size_t>(a.pattern)].data());
      outputColour(setup, static_cast<int32_t>(a.cls),
                   patternColours[static_cast<size_t>(a.pattern)].data() + 4);
    }
  }
  // Newest attribute first.
  std::vector<size_t> precedence(page.objects.size());
  for (size_t i = 0; i < precedence.size(); ++i) precedence[i] = i;
  // A stable sort by attribute, descending, keeps added order among objects that share an
  // attribute.
  std::stable_sort(precedence.begin(), precedence.end(), [&](size_t a, size_t b) {
    return page.objects[a].attribute > page.objects[b].attribute;
  });

  std::vector<ExpandedLine> lines;
  for (int32_t y = 0; y < page.height; ++y) {
    std::vector<std::array<uint8_t, 4>> pixels(static_cast<size_t>(page.width));
    std::vector<uint8_t> classes(static_cast<size_t>(page.width), 3);
    for (auto& p : pixels) std::memcpy(p.data(), white, 4);
    // Base spans overwrite white with their converted colour and set their own class, before any
    // object paints.
    if (!page.base.empty()) {
      for (const TestBaseSpan& span : page.base[static_cast<size_t>(y)]) {
        for (int32_t x = span.x0; x <= span.x1; ++x) {
          uint8_t bytes[4];
          std::memcpy(bytes, span.literal ? &span.pixels[(x - span.x0) * 4] : span.colour, 4);
          outputColour(setup, static_cast<int32_t>(span.cls), bytes);
          std::memcpy(pixels[x].data(), bytes, 4);
          classes[x] = static_cast<uint8_t>(span.cls);
        }
      }
    }
    bool flagged = !page.lineFlags.empty() && page.lineFlags[static_cast<size_t>(y)] != 0;
    std::vector<bool> covered(static_cast<size_t>(page.width), false);
    // On unflagged lines the first painter of a pixel wins, through covered. On flagged lines
    // every painter overwrites.
    auto paint = [&](size_t index) {
      const TestObject& o = page.objects[index];
      const TestAttribute& a = page.attributes[static_cast<size_t>(o.attribute)];
      for (auto [x0, x1] : runsOn(o, y)) {
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, page.width - 1); ++x) {
          if (!flagged && covered[x]) continue;
          uint8_t bytes[4];
          bool paintPixel = true;
          if (a.source == TestAttribute::SOLID) {
            std::memcpy(bytes, solid[static_cast<size_t>(o.attribute)].data(), 4);
          } else if (a.source == TestAttribute::IMAGE) {
            imageRecordPixel(page.images[static_cast<size_t>(a.image)], x, y, bytes);
          } else {
            const TestPattern& p = page.patterns[static_cast<size_t>(a.pattern)];
            // The double modulo keeps row and column in range when y-oy or x-ox is negative.
            int32_t row = ((y - p.oy) % p.h + p.h) % p.h;
            int32_t col = ((x - p.ox) % p.w + p.w) % p.w;
            bool set = p.cells[static_cast<size_t>(row * p.w + col)] == 0xFF;
            std::memcpy(bytes,
                        patternColours[static_cast<size_t>(a.pattern)].data() + (set ? 0 : 4), 4);
            // Kind 1 paints both colours. Kind 0 paints only set cells; on a flagged line a clear
            // cell still takes the class and counts as covered, but leaves the pixel as it was.
            paintPixel = set || p.kind == 1;
            if (!paintPixel && !flagged) continue;  // a mask's clear cell shows what lies below
          }
          if (paintPixel) std::memcpy(pixels[x].data(), bytes, 4);
          classes[x] = static_cast<uint8_t>(a.cls);
          covered[x] = true;
        }
      }
    };
    // Flagged lines paint oldest first, so the newest object ends on top. Unflagged lines paint
    // newest first and rely on covered, which lets older objects show through a mask's clear
    // cells.
    if (flagged) {
      for (auto it = precedence.rbegin(); it != precedence.rend(); ++it) paint(*it);
    } else {
      for (size_t index : precedence) paint(index);
    }
    ExpandedLine line;
    for (int32_t x = 0; x < page.width; ++x)
      line.bytes.insert(line.bytes.end(), pixels[x].begin(), pixels[x].begin() + bpp);
    line.classes = classes;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Any problem returns an empty line and sets *problem. Otherwise the result has bpp bytes and one
// class per pixel.
ExpandedLine ExpandPut(const RNDT_PutLine& line, int32_t width, int32_t bpp, std::string* problem) {
  ExpandedLine out;
  int32_t next = 0;
  bool literal = false;
  const RNDT_PutSpan* previous = nullptr;
  for (const RNDT_PutSpan& span : line.spans) {
    // Spans must start at 0, follow one another without a gap, stay within the width and not be
    // reversed.
    if (span.x0 != next || span.x1 < span.x0 || span.x1 >= width) {
      *problem = "spans not contiguous at x " + std::to_string(next);
      return {};
    }
    // Only the two class bits and the top two bits of the flags may be set.
    if (span.flags & ~0xC3u) {
      *problem = "span flags " + std::to_string(span.flags);
      return {};
    }
    if (span.flags & ES_SPAN_LITERAL) {
      literal = true;
      if (!span.pointerRight) {
        *problem = "literal span at x " + std::to_string(span.x0) + " points elsewhere";
        return {};
      }
      out.bytes.insert(out.bytes.end(), span.bytes.begin(), span.bytes.end());
    } else {
      // Two adjacent solid spans with equal flags and word are rejected, because they should have
      // been one span.
      if (previous != nullptr && !(previous->flags & ES_SPAN_LITERAL) &&
          previous->flags == span.flags && previous->word == span.word) {
        *problem = "equal solid spans left apart at x " + std::to_string(span.x0);
        return {};
      }
      uint8_t bytes[4];
      std::memcpy(bytes, &span.word, 4);
      for (int32_t x = span.x0; x <= span.x1; ++x)
        out.bytes.insert(out.bytes.end(), bytes, bytes + bpp);
    }
    // The class is the low two bits of each span's flags.
    for (int32_t x = span.x0; x <= span.x1; ++x) out.classes.push_back(span.flags & 3);
    next = span.x1 + 1;
    previous = &span;
  }
  if (next != width) {
    *problem = "spans end at " + std::to_string(next);
    return {};
  }
  // A line holding literal spans must not report that it has no pixel data.
  if (literal && line.pixelData == 0) {
    *problem = "literal spans with pixel-data flag 0";
    return {};
  }
  return out;
}

RendererRig::RendererRig(int32_t capacityWidth, int32_t capacityHeight, bool own,
                         uint16_t outputMode)
    : distributor(capacityWidth), areas(2 << 20, 2 << 20), output(256 << 10) {
  // The zeroed parameter block carries only the no-setup global flag and the output mode. The
  // renderer covers x from 0 to capacityWidth-1.
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
  RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
  RND_Cst_Write16(block.data(), RND_CST_OUTPUT_MODE, outputMode);
  colour = RND_CstParameter_Create(block.data(), output.services(), nullptr);
  renderer = RND_Renderer_Create(areas.services(), 1, 0, capacityWidth - 1, capacityHeight, colour);
  RNDT_ResetNeighbours();
  // Links go to the renderer's own ones or to the neighbour links, which RNDT_ResetNeighbours has
  // just reset. They are attached only when the renderer was created.
  links = RNDT_DistributorLinks(own ? RND_DLRENDERER_LINKS : RNDT_NeighbourLinks());
  if (renderer != nullptr) renderer->state->links = &links;
}

RendererRig::~RendererRig() {
  // Destruction runs in reverse of creation: the renderer first, then the colour parameter it was
  // created with.
  RND_Renderer_Destroy(renderer);
  RND_CstParameter_Destroy(colour);
}

int32_t RendererRig::Render(PM_PageDescriptor* page, const ES_PixelFormat& format) {
  // Output file handles 7 and 8 go to the renderer unchanged; its result is returned as is.
  int32_t outputFiles[2] = {7, 8};
  return RND_Renderer_RenderPage(renderer, distributor.handle(), page, &format, 0, outputFiles);
}

void RendererRig::ReplayBase(const TestPage& page) {
  if (page.base.empty()) return;
  const TestPage* p = &page;
  // The callback keeps a pointer to the page, so the page must outlive the distributor's use of
  // it.
  distributor.baseLine = [p, this](int32_t y, ES_SpanLine* line) {
    int32_t bpp = distributor.format.bytesPerPixel;
    // A fallback pass writes pages of three colour bytes blue, green, red: the
    // colour words of the description are fed so.
    const bool placed = p->outputKind == PM_OUTPUT_KIND_RGB && bpp == 4;
    // Copies n bytes and swaps bytes 0 and 2 only for four-byte RGB pixels, so shorter pixels are
    // never touched past n.
    auto feed = [placed](uint8_t* to, const uint8_t* word, int32_t n) {
      std::memcpy(to, word, static_cast<size_t>(n));
      if (placed) std::swap(to[0], to[2]);
    };
    const auto& spans = p->base[static_cast<size_t>(y)];
    bool literal = false;
    int32_t i = 0;
    for (const TestBaseSpan& span : spans) {
      ES_Span& s = line->spans[i++];
      s.flags = span.cls | (span.literal ? ES_SPAN_LITERAL : 0);
      s.x0 = static_cast<int16_t>(span.x0);
      s.x1 = static_cast<int16_t>(span.x1);
      if (span.literal) {
        literal = true;
        // A literal span points into the line's own pixel buffer at x0*bpp, and its pixels are
        // copied there.
        s.value.pixels = line->pixels + static_cast<ptrdiff_t>(span.x0) * bpp;
        for (int32_t x = span.x0; x <= span.x1; ++x)
          feed(line->pixels + static_cast<ptrdiff_t>(x) * bpp,
               &span.pixels[static_cast<size_t>(x - span.x0) * 4], bpp);
      } else {
        s.value.pixels = nullptr;
        // A solid span stores all four colour bytes in its value, with the same swap as literal
        // pixels.
        feed(s.value.color, span.colour, 4);
      }
    }
    line->spanCount = i;
    // pixelData reports some pixels exactly when at least one span on the line was literal.
    line->pixelData = literal ? ES_PIXELS_SOME : ES_PIXELS_NONE;
  };
}
