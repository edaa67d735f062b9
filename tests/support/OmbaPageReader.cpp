/*
 * Decodes the single page of an Omba output file with the engine's own decoder and flattens it
 * into one word and one span class per pixel. It reads width and height from the file header and
 * builds a line pool, a file stream and a decoder that is given both descriptors of the spec. It
 * then selects the descriptor by flag, opens the stream and begins the pass. Each row is one span
 * line, handed back with PutLine before the next is fetched. Pixels that no span covers keep the
 * 0xEEEEEEEE fill and class 0xEE, so gaps stand out in tests.
 */
#include "support/OmbaPageReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_SpanLine.h"
#include "EdgeSink/src/ES_Stream.h"

namespace {

// The bytes of a pixel as a word, first byte highest; a pixel of fewer than
// four bytes fills the word's high bytes.
uint32_t Word(const uint8_t* p, int32_t bytes) {
  uint32_t word = 0;
  // Shifts in four bytes and takes zero past the pixel's size: with bytes 3 and p = {0x11, 0x22,
  // 0x33} the word is 0x11223300.
  for (int32_t i = 0; i < 4; ++i) word = word << 8 | (i < bytes ? p[i] : 0);
  return word;
}

}  // namespace

DecodedPage DecodeOmbaPage(SIF_Services* services, const std::string& path, const ES_SinkSpec& spec,
                           int32_t flag) {
  DecodedPage page;
  int fd = open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << path;
  // If the open fails, the page comes back with zero width and height and no pixels.
  if (fd < 0) return page;
  uint8_t header[16];
  EXPECT_EQ(read(fd, header, 16), 16);
  // Width and height are big-endian 32-bit values at header offsets 4 and 8; the other header
  // bytes are not looked at here.
  page.width = header[4] << 24 | header[5] << 16 | header[6] << 8 | header[7];
  page.height = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
  const ES_PageDescriptor& d1 = spec.descriptor1;
  const ES_PageDescriptor& d0 = spec.descriptor0;
  // A nonzero flag picks descriptor1 and zero picks descriptor0; the chosen one's bpp is the
  // stride used below for literal spans.
  const ES_PageDescriptor& d = flag != 0 ? d1 : d0;
  const int32_t bpp = d.pixelFormat.bytesPerPixel;
  ES_StageCaps needs = {0, 0, 4, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(services, page.width, page.height, 4, &needs);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_FILEREAD, 2 * page.width * 4, 4, nullptr, services);
  ES_Encoder* decoder =
      ES_OmbaDecoder_Create(d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat, d0.bitsPerComponent,
                            d0.tagMode, &d0.pixelFormat, pool, stream, nullptr, services);
  EXPECT_NE(decoder, nullptr);
  if (decoder != nullptr) {
    ES_OmbaDecoder_Attach(decoder, &spec);
    decoder->ops.SelectDescriptor(decoder, flag, nullptr);
    EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
    EXPECT_EQ(decoder->ops.BeginPass(decoder, page.width, page.height, &d.pixelFormat), 0);
    page.pixels.assign(static_cast<size_t>(page.width) * page.height, 0xEEEEEEEEu);
    page.classes.assign(page.pixels.size(), 0xEE);
    for (int32_t y = 0; y < page.height; ++y) {
      ES_SpanLine* line = decoder->ops.GetLine(decoder);
      // A null line ends the read early, and the rows not yet read keep the fill values.
      if (line == nullptr) break;
      for (int32_t i = 0; i < line->spanCount; ++i) {
        const ES_Span& span = line->spans[i];
        // Spans may begin left of the page or run past its right edge, so x is kept within 0 to
        // width - 1.
        for (int32_t x = std::max<int32_t>(span.x0, 0); x <= span.x1 && x < page.width; ++x) {
          // A literal span carries bpp bytes per pixel starting at x0, so pixel x sits at (x - x0)
          // * bpp; any other span repeats one colour.
          const uint8_t* p = (span.flags & ES_SPAN_LITERAL) != 0
                                 ? span.value.pixels + static_cast<size_t>(x - span.x0) * bpp
                                 : span.value.color;
          page.pixels[static_cast<size_t>(y) * page.width + x] = Word(p, bpp);
          page.classes[static_cast<size_t>(y) * page.width + x] =
              static_cast<uint8_t>(span.flags & ES_SPAN_TAG_MASK);
        }
      }
      decoder->ops.PutLine(decoder, line);
    }
    // The pass is ended before the descriptor is released and the decoder destroyed; the stream is
    // destroyed after the decoder that reads from it.
    EXPECT_EQ(decoder->ops.EndPass(decoder), 0);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    decoder->ops.Destroy(decoder);
  }
  stream->ops.Destroy(stream);
  close(fd);
  return page;
}
