// Shared helpers of the Omba codec tests: output-layer services over a private
// area, span lines built from a plain model and read back into one, the
// encoder and decoder driven over real file streams, and a reference decoder
// written per pixel straight from the line code's rules (an oracle independent
// of the span-walking encoder and decoder).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_Stream.h"
#include "support/OutputServices.h"

struct SIF_Services;

namespace omba_test {

// Output services with room for the widest test pages.
class Services : public OutputServices {
 public:
  Services() : OutputServices(size_t{32} << 20) {}
};

// A pool of `lines` span lines of `width` pixels at 4 bytes per pixel, with the
// Omba encoder's margins.
ES_LinePool* MakePool(SIF_Services* services, int32_t width, int32_t lines);

// A span of a model line. Literal spans hold their pixels; solid ones a colour.
struct Span {
  int32_t x0;
  int32_t x1;
  bool literal;
  int32_t tagClass;
  bool sameAbove;
  uint32_t colour;
  std::vector<uint32_t> pixels;  // literal: x1 - x0 + 1 words (low bytes first in memory)
};
struct Line {
  std::vector<Span> spans;
  int32_t pixelData = -1;  // -1: derived from the spans
};

Span Solid(int32_t x0, int32_t x1, uint32_t colour, int32_t tagClass = 0);
Span Literal(int32_t x0, std::vector<uint32_t> pixels, int32_t tagClass = 0);

// A pixel: its bytes (as a word, memory order low first) and its span's flags.
struct Pixel {
  uint32_t word;
  uint32_t flags;
};

// Writes the model into a pool line at `bytes` bytes per pixel.
void Fill(ES_SpanLine* line, const Line& model, int32_t bytes);
// The pixels of a model line (bytes per pixel 1: the low byte of each word).
std::vector<Pixel> PixelsOf(const Line& model, int32_t bytes);
// The pixels of a span line; checks its invariants (contiguous spans over the
// width, literal pointers, pixel-data flag) with gtest assertions.
std::vector<Pixel> PixelsOf(const ES_SpanLine* line, int32_t width, int32_t bytes);

// How pages are coded: the descriptor (pixel format and tag-mode word) and the
// pixel format of the pass.
struct CodecSetup {
  ES_PixelFormat descriptor;
  int32_t tagModeWord;
  ES_PixelFormat pass;
  int32_t planeForm = 0;
};
// Setups several tests code pages with: 1-byte pixels without and with tags, the
// base page's 4-byte pixels with span flags, and tagged 4-component pixels.
inline const CodecSetup ONE_BYTE{{0, 1, 0, 0}, 0, {0, 1, 0, 0}};
inline const CodecSetup ONE_BYTE_TAGGED{{0, 1, 0, 0}, 8, {0, 1, 0, 0}};
inline const CodecSetup BASE_PAGE{{2, 4, 2, 1}, 255, {2, 4, 2, 1}};
inline const CodecSetup CMYK_TAGGED{{4, 4, 0, 0}, 8, {4, 4, 0, 0}};

int32_t Components(const CodecSetup& setup);
// Byte of the pass pixel holding the first coded component.
int32_t FirstByte(const CodecSetup& setup);

// What the encoder made of a page.
struct Encoded {
  int64_t beginPass = 0;
  std::vector<int64_t> putLine;
  int64_t endPass = 0;
  std::vector<uint8_t> bytes;  // single-stream form
  int32_t freeLinesAfter = 0;
  int32_t poolLines = 0;
};
// Encodes `lines` (each `width` wide) through the Omba encoder into a file
// write stream; the page bytes are read back from the file.
Encoded Encode(const Services& env, const CodecSetup& setup, int32_t width,
               const std::vector<Line>& lines);

// What the decoder made of a page.
struct Decoded {
  int32_t beginPass = 0;
  std::vector<std::vector<Pixel>> lines;  // lines handed out
  std::vector<int32_t> spanCounts;        // of the lines handed out
  int64_t endPass = 0;
  int32_t state = 0;
  int32_t freeLinesAfter = 0;
  int32_t poolLines = 0;
  int64_t bytesUsed = 0;
  int64_t fileOffsetAfter = 0;
};
// Decodes `bytes` (a page of `height` lines, preceded by `skip` other bytes in
// the file) through the Omba decoder over a file read stream. The page format
// handed to BeginPass is the descriptor's unless `pageFormat` is given.
Decoded Decode(const Services& env, const CodecSetup& setup, int32_t width, int32_t height,
               const std::vector<uint8_t>& bytes, const ES_PixelFormat* pageFormat = nullptr,
               int32_t skip = 0, const std::vector<uint8_t>& after = {});

// The reference decoder: per pixel, the components (C bytes in a word) and
// the tag value (m 255: the flags byte; m 8: the tag byte; m 0: 0). ok is false
// when the page does not decode.
struct ModelPage {
  bool ok = false;
  std::vector<std::vector<Pixel>> lines;
};
// planeComponent >= 0 reads one plane stream of the plane form.
ModelPage ModelDecode(const std::vector<uint8_t>& bytes, const CodecSetup& setup, int32_t width,
                      int32_t height, int32_t planeComponent = -1);

// The coded content of an input pixel, in the model's terms.
Pixel Coded(const CodecSetup& setup, const Pixel& pixel);

// Whether the capture holds this line.
bool Posted(const MessageCapture& messages, const std::string& line);

// Bits written as '0'/'1' characters (spaces ignored), filled with 1-bits to a
// byte boundary.
std::vector<uint8_t> Bits(const std::string& bits);

// One page through a formatter: StartPage with the flag, BeginPass onto the
// output handle, the lines, EndPass, EndPage. The results of BeginPass and
// EndPass (-99 when the pass did not begin).
std::pair<int32_t, int32_t> FormatterPage(ES_Formatter* f, const ES_PixelFormat& format,
                                          int32_t width, const std::vector<Line>& lines,
                                          int32_t flag, int32_t handle);
// Destroys a formatter made over the pool, on which the test holds a reference
// of its own: every line is back and the test's reference is the last. Without
// a formatter, both references are released.
void ExpectFormatterReleased(ES_Formatter* f, ES_LinePool* pool);

}  // namespace omba_test
