/*
 * Implements the recording next stage and the bench around a filter under test. The functions in
 * the anonymous namespace fill the ES_Encoder ops table, so each call a filter makes on its next
 * stage lands in a RecordingStage: the stage counts the call, keeps its arguments and returns a
 * result the test chose. PutLine checks each span line and expands it into a ReceivedLine, then
 * gives the line back to the pool. FilterResources keeps process-wide tables and a log of
 * requests, and getBuffer serves them to every job MakeFilterJob builds. FilterBench creates the
 * pool first, points the recording stage at it, and then creates the filter over both.
 */
#include "tests/devices/FilterRig.h"

#include <cstring>

#include "devices/src/SIF_ES_Registry.h"

namespace {

// This cast works because base is the first member of RecordingStage, so the encoder pointer a
// filter holds is the address of the stage itself.
RecordingStage* of(ES_Encoder* e) { return reinterpret_cast<RecordingStage*>(e); }

// Keeps the flag and job pointer and counts the call. It returns selectResult, so a test can make
// descriptor selection fail.
int32_t select(ES_Encoder* e, int32_t flag, const void* job) {
  RecordingStage* r = of(e);
  r->flag = flag;
  r->job = job;
  r->selects += 1;
  return r->selectResult;
}
int32_t release(ES_Encoder* e, int32_t) {
  of(e)->releases += 1;
  return 0;
}
// A null format is kept as all -1, so a test can tell a missing format from a zeroed one.
int32_t begin(ES_Encoder* e, int32_t width, int32_t height, const ES_PixelFormat* format) {
  RecordingStage* r = of(e);
  r->width = width;
  r->height = height;
  r->format = format != nullptr ? *format : ES_PixelFormat{-1, -1, -1, -1};
  r->begins += 1;
  return r->beginResult;
}
int64_t end(ES_Encoder* e) {
  of(e)->ends += 1;
  return of(e)->endResult;
}
// When giveLines is false this returns null, as an exhausted pool would. A non-zero staleFlags is
// written into the first span of the line handed out, so a filter must set the flags of every line
// it takes and not rely on pool lines being clean.
ES_SpanLine* getLine(ES_Encoder* e) {
  RecordingStage* r = of(e);
  ES_SpanLine* line = r->giveLines ? ES_LinePool_GetLine(r->pool) : nullptr;
  if (line != nullptr && r->staleFlags != 0) line->spans[0].flags = r->staleFlags;
  return line;
}

// Expands the spans into width x bpp bytes and stops at the first broken rule. Spans must run on
// from x = 0 without gaps, each with x1 >= x0 and below width. For example, with width 8, spans
// 0..3 then 5..7 give "span 1 at 5..7 after 3".
ReceivedLine record(const RecordingStage* r, const ES_SpanLine* line) {
  ReceivedLine out;
  const int32_t bpp = r->bpp;
  const int32_t width = r->units > 0 ? r->units : r->width;
  out.pixelData = line->pixelData;
  // A width of zero or less leaves pixels empty.
  out.pixels.assign(static_cast<size_t>(width > 0 ? width : 0) * bpp, 0);
  // low and high bound the pool's line buffer: totalWidth x bytesPerPixel bytes from pixelBase.
  const uint8_t* low = line->pixelBase;
  const uint8_t* high =
      line->pixelBase + static_cast<size_t>(r->pool->totalWidth) * r->pool->bytesPerPixel;
  int32_t next = 0;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    out.spans.push_back(s);
    if (s.x0 != next || s.x1 < s.x0 || s.x1 >= width) {
      out.fault = "span " + std::to_string(i) + " at " + std::to_string(s.x0) + ".." +
                  std::to_string(s.x1) + " after " + std::to_string(next - 1);
      return out;
    }
    next = s.x1 + 1;
    const size_t count = static_cast<size_t>(s.x1 - s.x0 + 1) * bpp;
    uint8_t* at = out.pixels.data() + static_cast<size_t>(s.x0) * bpp;
    if ((s.flags & ES_SPAN_LITERAL) != 0) {
      // A literal span must point exactly at its own pixels in this line (pixels + x0 x bpp) and
      // lie wholly inside the buffer.
      if (s.value.pixels != line->pixels + static_cast<ptrdiff_t>(s.x0) * bpp ||
          s.value.pixels < low || s.value.pixels + count > high) {
        out.fault = "literal span " + std::to_string(i) + " points elsewhere";
        return out;
      }
      std::memcpy(at, s.value.pixels, count);
    } else {
      // A colour span repeats its bpp colour bytes once for each pixel from x0 to x1.
      for (int32_t x = s.x0; x <= s.x1; ++x, at += bpp) std::memcpy(at, s.value.color, bpp);
    }
  }
  // The spans must end at width - 1. A line with no spans and width 8 gives "spans end at -1".
  if (next != width) out.fault = "spans end at " + std::to_string(next - 1);
  return out;
}

// Recording comes before the line goes back to the pool, because record reads the line's buffer.
// The result is always 0.
int64_t putLine(ES_Encoder* e, ES_SpanLine* line) {
  RecordingStage* r = of(e);
  r->lines.push_back(record(r, line));
  ES_LinePool_PutLine(r->pool, line);
  return 0;
}

// Keeps planeBytes bytes of each non-null plane. Null planes are skipped, so an index into
// p.planes need not match the plane's slot in the line.
int64_t putPlanar(ES_Encoder* e, ES_PlanarLine* line) {
  RecordingStage* r = of(e);
  ReceivedPlanes p;
  p.layout = line->layout;
  for (uint8_t* plane : line->planes)
    if (plane != nullptr) p.planes.emplace_back(plane, plane + r->planeBytes);
  r->planar.push_back(p);
  ES_LinePool_PutPlanarLine(r->pool, line);
  return 0;
}

int32_t destroy(ES_Encoder* e) {
  of(e)->destroyed += 1;
  return 0;
}

}  // namespace

// A function-local static shared by every test in the process: entries stay until a test
// overwrites them.
std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>>& FilterResources::tables() {
  static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> t;
  return t;
}

std::vector<std::pair<int32_t, int32_t>>& FilterResources::asked() {
  static std::vector<std::pair<int32_t, int32_t>> a;
  return a;
}

// Logs every request before the lookup, misses included. A missing (type, number) gives null;
// otherwise the pointer is into the stored vector, valid until that entry is replaced.
void* FilterResources::getBuffer(int32_t type, int32_t number) {
  asked().emplace_back(type, number);
  auto it = tables().find({type, number});
  return it == tables().end() ? nullptr : it->second.data();
}

// Builds a 12-byte header, then the thresholds. w, h and s are stored low byte first in bytes 0 to
// 5, and bytes 6 to 11 stay zero. For example, w = 300 gives t[0] = 0x2C and t[1] = 0x01.
std::vector<uint8_t> ScreenTable(int32_t w, int32_t h, int32_t s,
                                 const std::vector<uint8_t>& thresholds) {
  std::vector<uint8_t> t(12 + thresholds.size(), 0);
  std::copy(thresholds.begin(), thresholds.end(), t.begin() + 12);
  t[0] = static_cast<uint8_t>(w);
  t[1] = static_cast<uint8_t>(w >> 8);
  t[2] = static_cast<uint8_t>(h);
  t[3] = static_cast<uint8_t>(h >> 8);
  t[4] = static_cast<uint8_t>(s);
  t[5] = static_cast<uint8_t>(s >> 8);
  return t;
}

// Replaces any earlier screen entered under the same number.
void SetScreen(int32_t number, const Screen& screen) {
  FilterResources::tables()[{102, number + 3000}] =
      ScreenTable(screen.w, screen.h, screen.s, screen.t);
}

// Line n uses threshold row r = n mod h, starting at column c0 = r x s mod w, and wraps around the
// row. For example, with w = 4, h = 2, s = 1 and n = 3: r = 1, c0 = 1, and pixel 0 is tested
// against t[5]. A sample at or above its threshold sets its bit, most significant bit first, eight
// pixels to a byte.
std::vector<uint8_t> Screened(const std::vector<uint8_t>& samples, const Screen& sc, int32_t n) {
  const int32_t r = n % sc.h;
  const int32_t c0 = r * sc.s % sc.w;
  std::vector<uint8_t> out((samples.size() + 7) / 8, 0);
  for (size_t x = 0; x < samples.size(); ++x)
    if (samples[x] >= sc.t[static_cast<size_t>(r * sc.w) + (c0 + x) % sc.w])
      out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

// Pixels that no span covers stay zero. Literal spans take their bytes from m.literal at x x bpp.
std::vector<uint8_t> ModelPixels(const LineModel& m) {
  const size_t bpp = static_cast<size_t>(m.bytesPerPixel);
  std::vector<uint8_t> out(static_cast<size_t>(m.width) * bpp, 0);
  for (const ModelSpan& s : m.spans)
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      const uint8_t* from = (s.flags & ES_SPAN_LITERAL) != 0 ? m.literal.data() + x * bpp : s.color;
      std::memcpy(out.data() + x * bpp, from, bpp);
    }
  return out;
}

// The entries follow the order of the ES_Encoder ops fields; the reserved slot keeps the default.
RecordingStage::RecordingStage() {
  base.ops = {select,  release,   begin,  end, getLine, ES_Default_Reserved,
              putLine, putPlanar, destroy};
}

ES_LinePool* MakeFilterPool(SIF_Services* services, int32_t width, int32_t bpp, int32_t spanLines,
                            int32_t planarLines) {
  // spanLines and planarLines fill the third and fourth fields of the caps; the other fields are
  // fixed.
  const ES_StageCaps needs{0, 0, spanLines, planarLines, 0, 0, 1, 1};
  return ES_LinePool_Create(services, width, 1, bpp, &needs);
}

HB_JobContext MakeFilterJob(uint16_t xResolution, uint16_t yResolution, int32_t formatterId,
                            int32_t fax) {
  // Value-initialised, so fields not set here are zero.
  HB_JobContext job{};
  job.outputResolutionX = xResolution;
  job.outputResolutionY = yResolution;
  job.formatterId = formatterId;
  job.faxFlag = fax;
  job.resourceGetBuffer = &FilterResources::getBuffer;
  return job;
}

// The select result is not checked, so BeginPass runs even after a failed select. When BeginPass
// fails, the run returns with puts empty and end left 0, and neither EndPass nor ReleaseDescriptor
// is called. A line the pool cannot give is entered as -100 and the page goes on. The height
// passed is the number of models.
PageRun RunPage(ES_Encoder* stage, ES_LinePool* pool, int32_t flag, HB_JobContext* job,
                const ES_PixelFormat& format, int32_t width, const std::vector<LineModel>& lines) {
  PageRun run;
  run.select = stage->ops.SelectDescriptor(stage, flag, job);
  run.begin = stage->ops.BeginPass(stage, width, static_cast<int32_t>(lines.size()), &format);
  if (run.begin != 0) return run;
  for (const LineModel& m : lines) {
    ES_SpanLine* line = ES_LinePool_GetLine(pool);
    if (line == nullptr) {
      run.puts.push_back(-100);
      continue;
    }
    LoadLine(m, line);
    run.puts.push_back(stage->ops.PutLine(stage, line));
  }
  run.end = stage->ops.EndPass(stage);
  stage->ops.ReleaseDescriptor(stage, 0);
  return run;
}

FilterBench::FilterBench(int32_t type, int32_t parameter, int32_t mode, int32_t poolWidth,
                         int32_t poolBpp, int32_t bits1, const ES_PixelFormat& format1,
                         int32_t bits0, const ES_PixelFormat& format0, int32_t spanLines,
                         int32_t planarLines) {
  // next.pool and next.bpp are set even when the pool could not be made; in that case filter stays
  // null.
  pool = MakeFilterPool(out.get(), poolWidth, poolBpp, spanLines, planarLines);
  next.pool = pool;
  next.bpp = poolBpp;
  if (pool == nullptr) return;
  // Type 0x1000 goes to the first-generation create, which takes two extra zero arguments; every
  // other type goes to the second-generation create.
  filter = type == 0x1000 ? SIF_ES_CreateFilter(type, parameter, mode, bits1, 0, &format1, bits0, 0,
                                                &format0, next.stage(), pool, out.get())
                          : SIF_ES2_CreateFilter(type, parameter, mode, bits1, &format1, bits0,
                                                 &format0, next.stage(), pool, out.get());
}

FilterBench::~FilterBench() {
  // The filter is destroyed before the pool is released; each step is skipped when its pointer is
  // null.
  if (filter != nullptr) filter->ops.Destroy(filter);
  if (pool != nullptr) ES_LinePool_Release(pool);
}

// Expects a pool: it compares the free counts with the totals for both span and planar lines.
bool FilterBench::poolWhole() const {
  return pool->freeSpanCount == pool->spanLineCount &&
         pool->freePlanarCount == pool->planarLineCount;
}
