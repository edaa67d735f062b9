/*
 * Test helpers for the Omba codec that turn plain model lines into pool span lines and back, run
 * the encoder and decoder over temporary files, and decode pages a second way, pixel by pixel, as
 * a reference. Encode fills each line the encoder hands out with Fill, puts it back, and reads the
 * file the stream wrote. Decode writes the page bytes to a file between filler bytes, pulls the
 * decoded lines, and checks each one with PixelsOf as it converts it. ModelDecode reads the same
 * bits with the bit reader and predictor list, and Coded maps an input pixel into its terms so the
 * two can be compared. Encode and Decode both expect the services' bytes in use to return to their
 * starting value once everything is destroyed.
 */
#include "OmbaTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "EdgeSink/Codec/Omba/src/ES_OmbaBitReader.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaEncoder.h"
#include "EdgeSink/Codec/Omba/src/ES_OmbaLineCode.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "services/SIF_Services.h"

namespace omba_test {

ES_LinePool* MakePool(SIF_Services* services, int32_t width, int32_t lines) {
  ES_StageCaps needs{1, 0, lines, 0, 32, 3, 1, 1};
  // The pool is always made at 4 bytes per pixel, so Fill can write lines of 1, 3 or 4 bytes per
  // pixel into it.
  return ES_LinePool_Create(services, width, 1, 4, &needs);
}

Span Solid(int32_t x0, int32_t x1, uint32_t colour, int32_t tagClass) {
  // A solid span is never marked same-above and carries no pixel words.
  return {x0, x1, false, tagClass, false, colour, {}};
}

Span Literal(int32_t x0, std::vector<uint32_t> pixels, int32_t tagClass) {
  // x1 is inclusive, so three pixels at x0 = 5 give x1 = 7. An empty vector gives x1 = x0 - 1.
  const int32_t x1 = x0 + static_cast<int32_t>(pixels.size()) - 1;
  return {x0, x1, true, tagClass, false, 0, std::move(pixels)};
}

void Fill(ES_SpanLine* line, const Line& model, int32_t bytes) {
  bool anyLiteral = false;
  bool allLiteral = true;
  // The line's span array must hold the model's spans, because nothing here checks its capacity.
  line->spanCount = static_cast<int32_t>(model.spans.size());
  for (size_t i = 0; i < model.spans.size(); ++i) {
    const Span& m = model.spans[i];
    ES_Span& s = line->spans[i];
    // The tag class is ORed unchecked into the same flags word as the literal and same-above bits.
    s.flags = (m.literal ? ES_SPAN_LITERAL : 0) | (m.sameAbove ? ES_SPAN_SAME_ABOVE : 0) |
              static_cast<uint32_t>(m.tagClass);
    s.x0 = static_cast<int16_t>(m.x0);
    s.x1 = static_cast<int16_t>(m.x1);
    if (m.literal) {
      anyLiteral = true;
      // A literal span's pointer is the line's pixel buffer at x0 * bytes, which is the layout
      // PixelsOf(line) expects.
      s.value.pixels = line->pixels + static_cast<int64_t>(m.x0) * bytes;
      // Only the first `bytes` bytes of each word, in memory order, are stored per pixel.
      for (int32_t x = m.x0; x <= m.x1; ++x)
        std::memcpy(line->pixels + static_cast<int64_t>(x) * bytes, &m.pixels[x - m.x0],
                    static_cast<size_t>(bytes));
    } else {
      allLiteral = false;
      s.value.pixels = nullptr;
      // A solid span stores all 4 colour bytes whatever the pixel size, and PixelsOf masks them on
      // the way back.
      std::memcpy(s.value.color, &m.colour, 4);
    }
  }
  // A model value of 0 or more overrides the derived flag. With -1, no literal span gives NONE,
  // all literal gives ALL, and a mix gives SOME.
  if (model.pixelData >= 0)
    line->pixelData = model.pixelData;
  else
    line->pixelData = !anyLiteral ? ES_PIXELS_NONE : (allLiteral ? ES_PIXELS_ALL : ES_PIXELS_SOME);
}

namespace {
uint32_t maskOf(int32_t bytes) {
  // A pixel size of 1 keeps the low byte and 3 keeps three bytes. Any other size, 4 included,
  // keeps the whole word.
  return bytes == 1 ? 0xFFu : (bytes == 3 ? 0xFFFFFFu : 0xFFFFFFFFu);
}
}  // namespace

// Emits one pixel per x in span order, with no check that the spans are contiguous. Literal words
// are masked just as solid colours are.
std::vector<Pixel> PixelsOf(const Line& model, int32_t bytes) {
  std::vector<Pixel> out;
  for (const Span& m : model.spans) {
    const uint32_t flags = (m.literal ? ES_SPAN_LITERAL : 0) |
                           (m.sameAbove ? ES_SPAN_SAME_ABOVE : 0) |
                           static_cast<uint32_t>(m.tagClass);
    for (int32_t x = m.x0; x <= m.x1; ++x)
      out.push_back({(m.literal ? m.pixels[x - m.x0] : m.colour) & maskOf(bytes), flags});
  }
  return out;
}

std::vector<Pixel> PixelsOf(const ES_SpanLine* line, int32_t width, int32_t bytes) {
  std::vector<Pixel> out;
  EXPECT_GE(line->spanCount, 1);
  EXPECT_LE(line->spanCount, width);
  int32_t next = 0;
  bool anyLiteral = false;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    EXPECT_EQ(s.x0, next) << "span " << i;
    EXPECT_GE(s.x1, s.x0) << "span " << i;
    // Any flag bit outside the mask 0xC3 fails the check.
    EXPECT_EQ(s.flags & ~0xC3u, 0u) << "span " << i;
    // A span that is out of order or out of range ends the walk with the pixels gathered so far,
    // so nothing past the line is read.
    if (s.x0 != next || s.x1 < s.x0 || s.x1 >= width) return out;
    if ((s.flags & ES_SPAN_LITERAL) != 0) {
      anyLiteral = true;
      EXPECT_EQ(s.value.pixels, line->pixels + static_cast<int64_t>(s.x0) * bytes);
    }
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      // The word starts at zero, so a literal pixel of fewer than 4 bytes has zero upper bytes,
      // matching the mask applied to solid colours.
      uint32_t word = 0;
      if ((s.flags & ES_SPAN_LITERAL) != 0)
        std::memcpy(&word, line->pixels + static_cast<int64_t>(x) * bytes,
                    static_cast<size_t>(bytes));
      else
        word = s.value.word & maskOf(bytes);
      out.push_back({word, s.flags});
    }
    next = s.x1 + 1;
  }
  // The spans must end exactly at the last pixel of the width.
  EXPECT_EQ(next, width);
  // ALL is expected only for a single span. A line of several literal spans must report SOME.
  if (!anyLiteral)
    EXPECT_EQ(line->pixelData, ES_PIXELS_NONE);
  else if (line->spanCount == 1)
    EXPECT_EQ(line->pixelData, ES_PIXELS_ALL);
  else
    EXPECT_EQ(line->pixelData, ES_PIXELS_SOME);
  return out;
}

int32_t Components(const CodecSetup& setup) {
  const int32_t type = setup.descriptor.type;
  // Types up to 1 have one component and type 4 has four. Every other type, BASE_PAGE's type 2
  // among them, has three.
  return type <= 1 ? 1 : (type == 4 ? 4 : 3);
}

int32_t FirstByte(const CodecSetup& setup) {
  if (Components(setup) != 3) return 0;
  // Coded components start at byte 1 only for a three-component setup whose pass has 4 bytes per
  // pixel with fourthByte 1. Every other setup starts at byte 0.
  return setup.pass.bytesPerPixel == 4 && setup.pass.fourthByte == 1 ? 1 : 0;
}

namespace {

std::vector<uint8_t> readFile(int fd) {
  std::vector<uint8_t> bytes;
  // Rewinds first, because the writer left the offset at the end. A read error ends the loop as
  // end of file does.
  lseek(fd, 0, SEEK_SET);
  uint8_t buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

int openTemp(const Services& env, const char* name) {
  // The name is appended directly to the directory path, and O_TRUNC empties any file left by an
  // earlier call.
  const std::string path = env.directory().path() + name;
  return open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
}

}  // namespace

Encoded Encode(const Services& env, const CodecSetup& setup, int32_t width,
               const std::vector<Line>& lines) {
  Encoded result;
  // Snapshot for the leak check at the end. The pool, stream and encoder must all be gone by then.
  const int64_t before = env.bytesInUse();
  SIF_Services* services = env.get();
  ES_LinePool* pool = MakePool(services, width, 3);
  EXPECT_NE(pool, nullptr);
  if (pool == nullptr) return result;
  // Tests compare this with freeLinesAfter to see that every line came back to the pool.
  result.poolLines = pool->spanLineCount;
  const int fd = openTemp(env, "page.omba");
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEWRITE, 64, 1, nullptr, services);
  EXPECT_NE(stream, nullptr);
  // The same bit depth, tag-mode word and descriptor are passed for both descriptor slots.
  ES_Encoder* enc =
      ES_OmbaEncoder_Create(setup.planeForm, 8, setup.tagModeWord, &setup.descriptor, 8,
                            setup.tagModeWord, &setup.descriptor, pool, stream, nullptr, services);
  EXPECT_NE(enc, nullptr);
  // On failure the pool, stream and file are released here, and an empty result comes back.
  if (enc == nullptr) {
    ES_LinePool_Release(pool);
    stream->ops.Destroy(stream);
    close(fd);
    return result;
  }
  EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_WRITE, fd), 0);
  EXPECT_EQ(enc->ops.SelectDescriptor(enc, 1, nullptr), 0);
  const int32_t height = static_cast<int32_t>(lines.size());
  // If BeginPass fails, no lines are put and EndPass is not called, so putLine stays empty and
  // endPass stays 0.
  result.beginPass = enc->ops.BeginPass(enc, width, height, &setup.pass);
  if (result.beginPass == 0) {
    for (const Line& model : lines) {
      ES_SpanLine* line = enc->ops.GetLine(enc);
      EXPECT_NE(line, nullptr);
      // A missing line stops the page early, so putLine can be shorter than lines.
      if (line == nullptr) break;
      Fill(line, model, setup.pass.bytesPerPixel);
      result.putLine.push_back(enc->ops.PutLine(enc, line));
    }
    result.endPass = enc->ops.EndPass(enc);
  }
  enc->ops.ReleaseDescriptor(enc, 0);
  result.freeLinesAfter = pool->freeSpanCount;
  // The bytes are whatever the file holds at this point, after EndPass and ReleaseDescriptor but
  // before Destroy.
  result.bytes = readFile(fd);
  EXPECT_EQ(enc->ops.Destroy(enc), 0);
  stream->ops.Destroy(stream);
  close(fd);
  EXPECT_EQ(env.bytesInUse(), before);  // encoder, writer, pool and stream all freed
  return result;
}

Decoded Decode(const Services& env, const CodecSetup& setup, int32_t width, int32_t height,
               const std::vector<uint8_t>& bytes, const ES_PixelFormat* pageFormat, int32_t skip,
               const std::vector<uint8_t>& after) {
  Decoded result;
  const int64_t before = env.bytesInUse();
  SIF_Services* services = env.get();
  // Width 0 still makes a pool one pixel wide.
  ES_LinePool* pool = MakePool(services, std::max(width, 1), 3);
  EXPECT_NE(pool, nullptr);
  if (pool == nullptr) return result;
  result.poolLines = pool->spanLineCount;
  const int fd = openTemp(env, "read.omba");
  // `skip` filler bytes of 0x5A go before the page and `after` follows it. fileOffsetAfter then
  // shows how far past the page the stream read.
  std::vector<uint8_t> file(static_cast<size_t>(skip), 0x5A);
  file.insert(file.end(), bytes.begin(), bytes.end());
  file.insert(file.end(), after.begin(), after.end());
  EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  // Positions the file at the page's first byte before the stream is bound to it.
  lseek(fd, skip, SEEK_SET);
  ES_Stream* stream = ES_Stream_Create(ES_STREAM_FILEREAD, 37, 1, nullptr, services);
  ES_Encoder* dec =
      ES_OmbaDecoder_Create(8, setup.tagModeWord, &setup.descriptor, 8, setup.tagModeWord,
                            &setup.descriptor, pool, stream, nullptr, services);
  EXPECT_NE(dec, nullptr);
  if (dec == nullptr) {
    ES_LinePool_Release(pool);
    stream->ops.Destroy(stream);
    close(fd);
    return result;
  }
  EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
  EXPECT_EQ(dec->ops.SelectDescriptor(dec, 1, nullptr), 0);
  const ES_PixelFormat* format = pageFormat != nullptr ? pageFormat : &setup.descriptor;
  result.beginPass = dec->ops.BeginPass(dec, width, height, format);
  const int32_t bytesPerPixel = format->bytesPerPixel;
  if (result.beginPass == 0) {
    for (int32_t y = 0; y < height; ++y) {
      ES_SpanLine* line = dec->ops.GetLine(dec);
      // A missing line ends the loop, so lines and spanCounts can hold fewer than `height`
      // entries.
      if (line == nullptr) break;
      result.lines.push_back(PixelsOf(line, width, bytesPerPixel));
      result.spanCounts.push_back(line->spanCount);
      dec->ops.PutLine(dec, line);
    }
    // Nothing is handed out after the last line.
    EXPECT_EQ(dec->ops.GetLine(dec), nullptr);
  }
  // State is taken before EndPass, and the bytes used after it.
  result.state = ES_OmbaDecoder_GetState(dec);
  result.endPass = dec->ops.EndPass(dec);
  result.bytesUsed = ES_OmbaDecoder_GetBytesUsed(dec);
  result.fileOffsetAfter = lseek(fd, 0, SEEK_CUR);
  dec->ops.ReleaseDescriptor(dec, 0);
  result.freeLinesAfter = pool->freeSpanCount;
  EXPECT_EQ(dec->ops.Destroy(dec), 0);
  stream->ops.Destroy(stream);
  close(fd);
  EXPECT_EQ(env.bytesInUse(), before);
  return result;
}

namespace {

// A memory source for the reference decoder.
struct Source {
  std::vector<uint8_t> data;
  uint8_t* cursor;
  uint8_t* end;
  // Returns 0 for every request, so the reader has only the bound copy of the page bytes.
  static int64_t fetch(void*, int64_t) { return 0; }
};

}  // namespace

Pixel Coded(const CodecSetup& setup, const Pixel& pixel) {
  const int32_t c = Components(setup);
  const int32_t first = FirstByte(setup);
  uint8_t bytes[4];
  std::memcpy(bytes, &pixel.word, 4);
  uint8_t coded[4] = {0, 0, 0, 0};
  // Picks the coded components out of the pass pixel. With 3 components from byte 1, memory bytes
  // [a, b, c, d] become [b, c, d, 0].
  for (int32_t i = 0; i < c; ++i) coded[i] = bytes[first + i];
  Pixel out{0, 0};
  std::memcpy(&out.word, coded, 4);
  // Tag mode 255 keeps the span's class as the tag, mode 0 leaves the flags 0, and any other mode
  // maps the class through the tag table and masks it.
  const int32_t m = setup.tagModeWord & 0xFF;
  const int32_t cls = static_cast<int32_t>(pixel.flags & ES_SPAN_TAG_MASK);
  if (m == 255)
    out.flags = static_cast<uint32_t>(cls);
  else if (m != 0)
    out.flags = static_cast<uint32_t>(ES_TagTable_Lookup(cls)) & ES_OmbaLineCode_TagMask(m);
  return out;
}

ModelPage ModelDecode(const std::vector<uint8_t>& bytes, const CodecSetup& setup, int32_t width,
                      int32_t height, int32_t planeComponent) {
  ModelPage page;
  Source source{bytes, nullptr, nullptr};
  source.cursor = source.data.data();
  source.end = source.data.data() + source.data.size();
  ES_OmbaBitReader r;
  ES_OmbaBitReader_Bind(&r, &source.cursor, &source.end, &Source::fetch, &source);
  const int32_t m = setup.tagModeWord & 0xFF;
  // The top byte of the tag-mode word decides whether a literal's tag is read before its
  // components or after them.
  const bool tagFirst = ((setup.tagModeWord >> 24) & 0xFF) != 0;
  const int32_t components = Components(setup);
  const bool plane = planeComponent >= 0;
  const int32_t coded = plane ? 1 : components;
  // Single-component pages use the pixel 8 to the left for the last predictor. All others use the
  // pixel two to the right on the line above.
  const bool left8 = components == 1;
  // The sentinel: components 0 (1 component, plane form) or 255; tag value of
  // the sentinel class.
  const uint8_t sentinelByte = ES_OmbaLineCode_SentinelByte(components, setup.planeForm);
  const int32_t sentinelClass = ES_OmbaLineCode_SentinelClass(components, m);
  Pixel sentinel{0x01010101u * sentinelByte, 0};
  // The sentinel byte is repeated in each coded byte only. With 3 coded bytes and byte 255 the
  // word is 0x00FFFFFF.
  if (coded < 4) sentinel.word &= (1u << (8 * coded)) - 1;
  if (m == 255)
    sentinel.flags = static_cast<uint32_t>(sentinelClass);
  else if (m != 0)
    sentinel.flags =
        static_cast<uint32_t>(ES_TagTable_Lookup(sentinelClass)) & ES_OmbaLineCode_TagMask(m);
  ES_OmbaPredictorList list;
  ES_OmbaPredictorList_Reset(&list);
  // `e` is added to the next run symbol. It becomes 1 after a run shorter than ES_OMBA_MAX_CHUNK
  // and 0 after a literal or a full chunk.
  int32_t e = 0;
  // The part of a run that passes the end of a line is carried into the next line.
  int64_t pending = 0;
  // The first line predicts from a row made entirely of sentinel pixels.
  std::vector<Pixel> ref(static_cast<size_t>(width), sentinel);
  auto exhausted = [&] { return ES_OmbaBitReader_Exhausted(&r); };
  for (int32_t y = 0; y < height; ++y) {
    std::vector<Pixel> cur(static_cast<size_t>(width), Pixel{0, 0});
    int32_t x = 0;
    auto predicted = [&](int32_t id, int32_t at) -> Pixel {
      switch (id) {
        case ES_OMBA_PREDICTOR_LEFT:
          return at >= 1 ? cur[at - 1] : sentinel;
        case ES_OMBA_PREDICTOR_UP_LEFT:
          return at >= 1 ? ref[at - 1] : sentinel;
        case ES_OMBA_PREDICTOR_UP:
          return ref[at];
        case ES_OMBA_PREDICTOR_UP_RIGHT:
          return at + 1 < width ? ref[at + 1] : sentinel;
        default:
          if (left8) return at >= 8 ? cur[at - 8] : sentinel;
          return at + 2 < width ? ref[at + 2] : sentinel;
      }
    };
    auto copy = [&](int64_t n) {
      // Each copied pixel is predicted with the id at position 1 of the predictor list.
      const int32_t id = ES_OmbaPredictorList_IdAt(&list, 1);
      for (int64_t i = 0; i < n; ++i, ++x) cur[x] = predicted(id, x);
    };
    // A carried run fills at most one line at a time. With 10 pending and width 4, this line takes
    // 4 and 6 remain.
    if (pending > 0) {
      const int64_t k = std::min<int64_t>(pending, width);
      copy(k);
      pending -= k;
    }
    while (x < width) {
      const int32_t symbol = ES_OmbaBitReader_Symbol(&r);
      if (symbol == ES_OMBA_SYMBOL_LITERAL) {
        const Pixel left = x >= 1 ? cur[x - 1] : sentinel;
        uint8_t lb[4];
        std::memcpy(lb, &left.word, 4);
        uint8_t pb[4] = {0, 0, 0, 0};
        uint32_t tag = 0;
        auto readTag = [&] {
          if (plane) {
            // Plane tag table: 0, 10, 110, 0111 (read as far as it can be told apart).
            tag =
                ES_OmbaBitReader_Take(&r, 1) == 0 ? 0 : (ES_OmbaBitReader_Take(&r, 1) == 0 ? 1 : 2);
            if (tag == 2) ES_OmbaBitReader_Take(&r, 1);
          } else {
            tag = ES_OmbaBitReader_Residual(&r);
          }
        };
        if (m != 0 && tagFirst) readTag();
        for (int32_t i = 0; i < coded; ++i)
          pb[i] = static_cast<uint8_t>(lb[i] + ES_OmbaBitReader_Residual(&r));
        if (m != 0 && !tagFirst) readTag();
        Pixel p{0, 0};
        std::memcpy(&p.word, pb, 4);
        if (m == 255)
          p.flags = (left.flags + tag) & 0xFF;
        else if (m != 0)
          p.flags = (left.flags + tag) & ES_OmbaLineCode_TagMask(m);
        cur[x++] = p;
        e = 0;
      } else if (symbol == ES_OMBA_SYMBOL_ESCAPE) {
        const int32_t escape = ES_OmbaBitReader_Escape(&r);
        // A nonzero escape inside a line ends decoding with ok false.
        if (escape != 0) return page;
      } else {
        const int32_t n = ES_OmbaBitReader_RunLength(&r);
        const int32_t p = symbol + e;
        // Predictor indices above 5 make the page fail.
        if (p > 5) return page;
        ES_OmbaPredictorList_MoveToFront(&list, p);
        pending = n;
        // The run is cut at the end of the line, and the rest stays pending.
        const int64_t k = std::min<int64_t>(pending, width - x);
        copy(k);
        pending -= k;
        e = n < ES_OMBA_MAX_CHUNK ? 1 : 0;
      }
      // Running out of bits after any symbol inside a line fails the page.
      if (exhausted()) return page;
    }
    // The tag value of a 255 page compares by class; keep the class only.
    std::vector<Pixel> out = cur;
    if (m == 255)
      for (Pixel& p : out) p.flags &= ES_SPAN_TAG_MASK;
    page.lines.push_back(out);
    // The next line predicts from the unmasked flags. Only the lines returned are cut down to the
    // class.
    ref = cur;
  }
  // A run still pending after the last line fails the page.
  if (pending != 0) return page;
  // After the last line, only escapes may follow until escape 1. Any other symbol, a negative
  // escape or running out of bits fails the page.
  for (;;) {
    if (ES_OmbaBitReader_Symbol(&r) != ES_OMBA_SYMBOL_ESCAPE) return page;
    const int32_t escape = ES_OmbaBitReader_Escape(&r);
    if (escape < 0 || exhausted()) return page;
    if (escape == 1) break;
  }
  page.ok = !exhausted();
  return page;
}

bool Posted(const MessageCapture& messages, const std::string& line) {
  // Needs an exact match of the whole line, trailing newline included.
  return std::find(messages.lines().begin(), messages.lines().end(), line) !=
         messages.lines().end();
}

std::vector<uint8_t> Bits(const std::string& bits) {
  std::string clean;
  // Every character other than '0' and '1' is dropped, not only spaces. "101" is filled to
  // "10111111", giving 0xBF, and an empty string gives no bytes.
  for (char c : bits)
    if (c == '0' || c == '1') clean += c;
  while (clean.size() % 8 != 0) clean += '1';
  std::vector<uint8_t> out;
  for (size_t i = 0; i < clean.size(); i += 8)
    out.push_back(static_cast<uint8_t>(std::stoi(clean.substr(i, 8), nullptr, 2)));
  return out;
}

std::pair<int32_t, int32_t> FormatterPage(ES_Formatter* f, const ES_PixelFormat& format,
                                          int32_t width, const std::vector<Line>& lines,
                                          int32_t flag, int32_t handle) {
  EXPECT_EQ(f->ops.StartPage(f, flag, nullptr), 0);
  // The handle list ends with -1. No window is lent to BeginPass.
  const int32_t handles[2] = {handle, -1};
  const int32_t base[2] = {-1, -1};
  const int32_t begun = f->ops.BeginPass(f, nullptr, 0, width, static_cast<int32_t>(lines.size()),
                                         &format, base, handles, 0);
  int32_t ended = -99;
  if (begun == 0) {
    for (const Line& model : lines) {
      ES_SpanLine* line = f->ops.GetLine(f);
      EXPECT_NE(line, nullptr);
      Fill(line, model, format.bytesPerPixel);
      EXPECT_EQ(f->ops.PutLine(f, line), 0);
    }
    ended = f->ops.EndPass(f);
  }
  // EndPage is called even when BeginPass failed.
  EXPECT_EQ(f->ops.EndPage(f, 0), 0);
  return {begun, ended};
}

void ExpectFormatterReleased(ES_Formatter* f, ES_LinePool* pool) {
  if (f != nullptr) {
    EXPECT_EQ(f->ops.Destroy(f), 0);
    EXPECT_EQ(pool->freeSpanCount, pool->spanLineCount);
    EXPECT_EQ(ES_LinePool_Release(pool), 0);  // the encoder released its reference
  } else {
    // Without a formatter, both the test's reference and the one taken when the pool was made are
    // released here.
    ES_LinePool_Release(pool);
    ES_LinePool_Release(pool);
  }
}

}  // namespace omba_test
