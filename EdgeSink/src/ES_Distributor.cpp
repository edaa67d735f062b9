#include "EdgeSink/src/ES_Distributor.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/Formatter/src/ES_OmbaPageHeader.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/src/ES_Distributor";

// Lines that identify each failure in the reports.
constexpr int32_t LINE_NO_MEMORY = 83;
constexpr int32_t LINE_PRIMARY_ENDJOB = 155;
constexpr int32_t LINE_SECONDARY_ENDJOB = 162;
constexpr int32_t LINE_PRIMARY_STARTPAGE = 184;
constexpr int32_t LINE_PRIMARY_ENDPAGE = 205;
constexpr int32_t LINE_PAGE_TOO_WIDE = 240;
constexpr int32_t LINE_NO_INK_BASE = 250;
constexpr int32_t LINE_SECONDARY_STARTPAGE = 253;
constexpr int32_t LINE_BAD_MODE = 264;
constexpr int32_t LINE_BASE_PAGE = 280;
constexpr int32_t LINE_FORMATTER_BEGINPASS = 301;
constexpr int32_t LINE_DECODER_ENDPASS = 337;
constexpr int32_t LINE_FORMATTER_ENDPASS = 346;
constexpr int32_t LINE_SECONDARY_ENDPAGE = 355;
constexpr int32_t LINE_NO_LINE = 403;
constexpr int32_t LINE_FORMATTER_PUTLINE = 429;

// The stored base page of three colour bytes and the span flags (descriptor 0):
// the 32-byte Omba page header.
constexpr uint8_t BASE_MAGIC[4] = {0xC2, 0xC0, 0xCF, 0xBB};
constexpr uint32_t BASE_END_WORD = 255;
constexpr int32_t BASE_HEADER_WORDS = 7;  // width, height, pixel format, end word
// The stored base page of four inks and the image tag (descriptor 1): the
// 16-byte header, which names no pixel format; the descriptor gives it.
constexpr uint8_t INK_BASE_MAGIC[4] = {0xC2, 0xC0, 0xCF, 0xBA};

// Bytes per pixel the renderer may write into a line whatever the output's.
constexpr int32_t RENDER_BYTES_PER_PIXEL = 4;

void report(ES_Distributor* distributor, int32_t line) {
  ES_ReportFatalError(distributor->services, MODULE, line);
}

// Whether a page descriptor stores four-ink pixels whole with the image tag:
// four components of four bytes, tag mode 8.
bool holdsInkBase(const ES_PageDescriptor& d) {
  return d.pixelFormat.type == 4 && d.pixelFormat.bytesPerPixel == 4 && (d.tagMode & 0xFF) == 8;
}

// A stage's 64-bit result as a 32-bit one: values outside give -1.
int32_t narrow(int64_t value) {
  return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
}

// Reads up to count bytes at the descriptor's position; the number read.
size_t readUpTo(int fd, uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = read(fd, bytes + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// Reads one big-endian 32-bit word; a short read gives 0 for it.
uint32_t readWord(int fd) {
  uint8_t bytes[4];
  if (readUpTo(fd, bytes, 4) != 4) return 0;
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// A line taken by the renderer and never handed on goes back to the pool, so that
// a failed pass does not lose pool lines.
void returnHeldLine(ES_Distributor* distributor) {
  if (distributor->currentLine == nullptr) return;
  ES_LinePool_PutLine(distributor->pool, distributor->currentLine);
  distributor->currentLine = nullptr;
}

}  // namespace

ES_Distributor* ES_Distributor_Create(const ES_SinkSpec* primarySpec, ES_Formatter* primary,
                                      const ES_SinkSpec* secondarySpec, ES_Formatter* secondary,
                                      ES_Stream* readStream, ES_Encoder* decoder, ES_LinePool* pool,
                                      SIF_Services* services) {
  if (services == nullptr || primarySpec == nullptr || secondarySpec == nullptr) return nullptr;
  auto* distributor =
      static_cast<ES_Distributor*>(SIF_Services_Alloc(services, sizeof(ES_Distributor)));
  if (distributor == nullptr) {
    ES_ReportFatalError(services, MODULE, LINE_NO_MEMORY);
    return nullptr;
  }
  distributor->primarySpec = *primarySpec;
  distributor->secondarySpec = *secondarySpec;
  distributor->services = services;
  distributor->pool = pool;
  distributor->primary = primary;
  distributor->secondary = secondary;
  distributor->readStream = readStream;
  distributor->decoder = decoder;
  distributor->state = ES_DISTRIBUTOR_IDLE;
  distributor->replay = 0;
  distributor->current = primary;
  distributor->currentLine = nullptr;
  return distributor;
}

int32_t ES_Distributor_Destroy(ES_Distributor* distributor) {
  if (distributor == nullptr) return 0;
  SIF_Services_Free(distributor->services, distributor);
  return 0;
}

int32_t ES_Distributor_StartJob(ES_Distributor* distributor, int32_t* outputHandle,
                                int32_t reserved) {
  distributor->state = ES_DISTRIBUTOR_IN_JOB;
  // The primary formatter may refuse a job it cannot serve (a device whose
  // page descriptors it cannot carry together); the secondary one always
  // starts.
  int32_t result = 0;
  if (distributor->primary != nullptr)
    result = distributor->primary->ops.StartJob(distributor->primary, outputHandle, reserved);
  if (distributor->secondary != nullptr)
    distributor->secondary->ops.StartJob(distributor->secondary, nullptr, 0);
  return result;
}

int32_t ES_Distributor_EndJob(ES_Distributor* distributor, int32_t reserved) {
  distributor->state = ES_DISTRIBUTOR_IDLE;
  int32_t result = -1;
  if (distributor->primary != nullptr) {
    result = distributor->primary->ops.EndJob(distributor->primary, reserved);
    if (result != 0) {
      report(distributor, LINE_PRIMARY_ENDJOB);
      return result;
    }
  }
  if (distributor->secondary != nullptr) {
    result = distributor->secondary->ops.EndJob(distributor->secondary, 0);
    if (result != 0) report(distributor, LINE_SECONDARY_ENDJOB);
  }
  return result;
}

int32_t ES_Distributor_StartPage(ES_Distributor* distributor, int32_t flag,
                                 const void* pageRecord) {
  if (distributor->primary == nullptr) return -1;
  int32_t result = distributor->primary->ops.StartPage(distributor->primary, flag, pageRecord);
  if (result != 0) report(distributor, LINE_PRIMARY_STARTPAGE);
  return result;
}

int32_t ES_Distributor_EndPage(ES_Distributor* distributor, int32_t reserved) {
  if (distributor->primary == nullptr) return -1;
  int32_t result = distributor->primary->ops.EndPage(distributor->primary, reserved);
  if (result != 0) report(distributor, LINE_PRIMARY_ENDPAGE);
  return result;
}

int32_t ES_Distributor_BeginPass(ES_Distributor* distributor, int32_t mode, uint8_t* buffer,
                                 int64_t size, int32_t width, int32_t height,
                                 const ES_PixelFormat* pixelFormat, const int32_t* baseFiles,
                                 const int32_t* outputHandles, int32_t extra) {
  // Pool lines are made for the device's largest page; a wider page would be
  // painted past their ends.
  if (ES_LinePool_Fits(distributor->pool, width, RENDER_BYTES_PER_PIXEL) == 0 || height < 0) {
    report(distributor, LINE_PAGE_TOO_WIDE);
    return -1;
  }
  int32_t previous = distributor->state;
  if (mode == ES_PASS_PRIMARY) {
    if (distributor->primary == nullptr) {
      report(distributor, LINE_BAD_MODE);
      return -1;
    }
    ES_EdgeSink_Attach(distributor->primary, distributor->primarySpec.formatterId);
    distributor->state = ES_DISTRIBUTOR_PRIMARY_PASS;
    distributor->current = distributor->primary;
  } else if (mode == ES_PASS_SECONDARY) {
    if (distributor->secondary == nullptr) {
      report(distributor, LINE_BAD_MODE);
      return -1;
    }
    // A pass of four inks is stored in the ink form of descriptor 1; a page of
    // three colour bytes would lose the fourth ink, so without that form the
    // pass is refused. Every other pass takes descriptor 0.
    int32_t flag = 0;
    if (pixelFormat != nullptr && pixelFormat->type == 4) {
      if (!holdsInkBase(distributor->secondarySpec.descriptor1)) {
        report(distributor, LINE_NO_INK_BASE);
        return -1;
      }
      flag = 1;
    }
    if (distributor->secondary->ops.StartPage(distributor->secondary, flag, nullptr) != 0)
      report(distributor, LINE_SECONDARY_STARTPAGE);
    ES_EdgeSink_Attach(distributor->secondary, distributor->secondarySpec.formatterId);
    distributor->state = ES_DISTRIBUTOR_SECONDARY_PASS;
    distributor->current = distributor->secondary;
  } else {
    report(distributor, LINE_BAD_MODE);
    return -1;
  }

  // A pass that never ended (its producer failed) gives back what it held: the
  // line out with the renderer and the decoder's line of an unfinished replay.
  returnHeldLine(distributor);
  if (previous == ES_DISTRIBUTOR_PRIMARY_PASS || previous == ES_DISTRIBUTOR_SECONDARY_PASS) {
    if (distributor->replay != 0 && distributor->decoder != nullptr)
      ES_OmbaDecoder_AbortPage(distributor->decoder);
  }
  distributor->replay = 0;
  if (distributor->decoder != nullptr)
    ES_OmbaDecoder_Attach(distributor->decoder, &distributor->secondarySpec);

  int32_t baseFd = baseFiles != nullptr ? baseFiles[0] : -1;
  if (baseFd != -1) {
    distributor->replay = 1;
    int32_t result = ES_Distributor_OpenBasePage(distributor, baseFd, width, height);
    if (result != 0) {
      report(distributor, LINE_BASE_PAGE);
      return result;
    }
  }

  ES_Formatter* formatter = distributor->current;
  int32_t result = formatter->ops.BeginPass(formatter, buffer, size, width, height, pixelFormat,
                                            baseFiles, outputHandles, extra);
  if (result != 0) report(distributor, LINE_FORMATTER_BEGINPASS);
  return result;
}

int32_t ES_Distributor_OpenBasePage(ES_Distributor* distributor, int32_t fd, int32_t width,
                                    int32_t height) {
  ES_Encoder* decoder = distributor->decoder;
  ES_Stream* stream = distributor->readStream;
  if (decoder == nullptr || stream == nullptr || fd < 0) return -1;
  if (lseek(fd, 0, SEEK_SET) != 0) return -1;
  uint8_t header[ES_OMBA_HEADER_LONG];
  if (readUpTo(fd, header, 4) != 4) return -1;
  int32_t flag;
  int32_t pageWidth, pageHeight;
  ES_PixelFormat format;
  if (std::memcmp(header, BASE_MAGIC, 4) == 0) {
    uint32_t words[BASE_HEADER_WORDS];
    for (uint32_t& word : words) word = readWord(fd);
    if (words[6] != BASE_END_WORD) return -2;
    flag = 0;
    pageWidth = static_cast<int32_t>(words[0]);
    pageHeight = static_cast<int32_t>(words[1]);
    format = {static_cast<int32_t>(words[2]), static_cast<int32_t>(words[3]),
              static_cast<int32_t>(words[4]), static_cast<int32_t>(words[5])};
  } else if (std::memcmp(header, INK_BASE_MAGIC, 4) == 0 &&
             holdsInkBase(distributor->secondarySpec.descriptor1)) {
    // The header must be the very one the secondary chain writes for this page
    // in the ink form.
    const ES_PageDescriptor& d = distributor->secondarySpec.descriptor1;
    uint8_t expected[ES_OMBA_HEADER_LONG];
    if (ES_OmbaPageHeader_Build(expected, width, height, d.tagMode & 0xFF, &d.pixelFormat) !=
        ES_OMBA_HEADER_SHORT)
      return -1;
    if (readUpTo(fd, header + 4, ES_OMBA_HEADER_SHORT - 4) != ES_OMBA_HEADER_SHORT - 4) return -1;
    if (std::memcmp(header, expected, ES_OMBA_HEADER_SHORT) != 0) return -1;
    flag = 1;
    pageWidth = width;
    pageHeight = height;
    format = d.pixelFormat;
  } else {
    return -1;
  }
  // The decoder writes the page's pixels into pool lines: the stored page must be
  // the page of this pass, and fit those lines.
  if (pageWidth != width || pageHeight != height) return -1;
  if (format.bytesPerPixel != 1 && format.bytesPerPixel != 3 && format.bytesPerPixel != 4)
    return -1;
  if (ES_LinePool_Fits(distributor->pool, pageWidth, format.bytesPerPixel) == 0) return -1;

  decoder->ops.SelectDescriptor(decoder, flag, nullptr);
  int32_t result = stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd);
  if (result != 0) return result;
  return narrow(decoder->ops.BeginPass(decoder, pageWidth, pageHeight, &format));
}

ES_SpanLine* ES_Distributor_GetLine(ES_Distributor* distributor) {
  ES_SpanLine* line;
  if (distributor->replay != 0) {
    ES_Encoder* decoder = distributor->decoder;
    line = decoder != nullptr ? decoder->ops.GetLine(decoder) : nullptr;
  } else {
    line = ES_LinePool_GetLine(distributor->pool);
  }
  distributor->currentLine = line;
  if (line == nullptr) report(distributor, LINE_NO_LINE);
  return line;
}

int32_t ES_Distributor_PutLine(ES_Distributor* distributor) {
  ES_Formatter* formatter = distributor->current;
  ES_SpanLine* line = distributor->currentLine;
  if (formatter == nullptr || line == nullptr) return -1;
  // The line belongs to the formatter chain from here on, also when it fails.
  distributor->currentLine = nullptr;
  int32_t result = formatter->ops.PutLine(formatter, line);
  if (result != 0) report(distributor, LINE_FORMATTER_PUTLINE);
  return result;
}

int32_t ES_Distributor_EndPass(ES_Distributor* distributor) {
  int32_t state = distributor->state;
  distributor->state = ES_DISTRIBUTOR_IN_JOB;
  returnHeldLine(distributor);
  if (distributor->replay != 0 && distributor->decoder != nullptr) {
    ES_Encoder* decoder = distributor->decoder;
    int32_t result = narrow(decoder->ops.EndPass(decoder));
    if (result != 0) {
      report(distributor, LINE_DECODER_ENDPASS);
      // The page did not end as stored: the decoder gives back its line.
      ES_OmbaDecoder_AbortPage(decoder);
      return result;
    }
    decoder->ops.ReleaseDescriptor(decoder, 0);
  }
  ES_Formatter* formatter = distributor->current;
  if (formatter == nullptr) return -1;
  int32_t result = formatter->ops.EndPass(formatter);
  if (result != 0) {
    report(distributor, LINE_FORMATTER_ENDPASS);
    return result;
  }
  if (state == ES_DISTRIBUTOR_SECONDARY_PASS && distributor->secondary != nullptr) {
    result = distributor->secondary->ops.EndPage(distributor->secondary, 0);
    if (result != 0) report(distributor, LINE_SECONDARY_ENDPAGE);
  }
  return result;
}
