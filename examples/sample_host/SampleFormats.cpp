#include "examples/sample_host/SampleFormats.h"

#include <cstring>

namespace {

constexpr SamplePixelFormat RGB = {2, 4, 2, 1};
constexpr SamplePixelFormat INKS = {4, 4, 0, 0};
constexpr SamplePixelFormat INKS_TAGGED = {4, 4, 2, 3};
constexpr SamplePixelFormat INKS_BLACK_FIRST = {4, 4, 0, 2};  // black, yellow, magenta, cyan
constexpr SamplePixelFormat RGB_RENDER = {2, 4, 2, 0};
constexpr SamplePixelFormat RGB_PACKED = {2, 3, 0, 0};
constexpr SamplePixelFormat GRAY = {0, 1, 0, 0};

// clang-format off
const SampleFormat FORMATS[] = {
    {"pdf", "pdf", "PDF document, 8-bit RGB pages",
     0x6001, 0, RGB, RGB, 8, 0, {0}, false},
    {"pdf-cmyk", "pdf", "PDF document, 8-bit CMYK pages",
     0x6001, 0, INKS, INKS, 8, 0, {0}, false},
    {"pdf-1bit", "pdf", "PDF document, 1-bit CMYK pages (error diffusion)",
     0x6001, 0, INKS, INKS, 1, 0, {6, 5, 0}, false},
    {"bmp", "bmp", "BMP pictures (ras_NNN.bmp, tag_NNN.bmp) beside the output",
     0x6005, 0, RGB, RGB, 8, 0, {0}, true},
    {"spandump", "spans", "span dump of every line",
     0x6006, 0, RGB, RGB, 8, 0, {0}, false},
    {"omba", "omba", "Omba page stream, four inks with tags",
     0, 1, INKS_TAGGED, INKS_TAGGED, 8, 8, {0}, false},
    {"omba-sep", "ombasep", "Omba separations, one plane per ink",
     0x6000, 1, INKS, INKS, 8, 0, {0}, false},
    {"qpd", "qpd", "QPD page stream, Omba-coded RGB images",
     0x6002, 1, RGB, RGB, 8, 0, {0}, false},
    {"volmira", "pjl", "PJL job in VOLMIRA, delta-row coded lines",
     0x6004, 4, RGB, RGB, 8, 0, {0}, false},
    {"mirol", "mirol", "Mirol images, rate-controlled Tarn21 RGB pages",
     0x2000, 2, RGB_RENDER, RGB_PACKED, 8, 8, {0}, false},
    {"omba2", "omba2", "Omba2 plane files, four inks",
     0x6100, 0x2001, INKS, INKS, 8, 0, {0}, false},
    {"qseg2", "qseg2", "QSEG2 plane files, four inks",
     0x6101, 0x2002, INKS, INKS, 8, 0, {0}, false},
    {"vantor", "vantor", "Vantor device stream, Omba2 four-ink planes",
     0x6200, 0x2001, INKS, INKS, 8, 0, {0}, false},
    // Fitted to the fax line (1728 dots at 200 dpi: 5184 at 600), screened to
    // 1 bit, JBIG-coded; one plane file a page; the second description (not
    // used) as the sink wants it.
    {"kvr-fax", "kvr", "KVR fax job, screened 1-bit pages in JBIG stripes",
     0x6201, 0x2101, GRAY, GRAY, 1, 0, {0x3007, 0x3005, 0}, false, 1, 8, 5184},
    // The Vantor stream through the device's tone filters, every page through
    // the second description (the one trapping and the ink limits work on),
    // black the first byte of a pixel as they take it: trapping, edge
    // enhancement (table 1), and the digital filter with sharpening taps for
    // graphics and text (table 2) and smoothing ones for images (table 1).
    {"vantor-tuned", "vantor", "Vantor device stream, trapped, edge-enhanced and filtered inks",
     0x6200, 0x2001, INKS_BLACK_FIRST, INKS_BLACK_FIRST, 8, 0, {0x3001, 0x3002, 0x3004, 0},
     false, 0, 0, 0, 2, {0, 1, 0x0201, 0}},
};
// clang-format on

}  // namespace

const SampleFormat* SampleFormat_Find(const char* name) {
  for (const SampleFormat& format : FORMATS)
    if (std::strcmp(format.name, name) == 0) return &format;
  return nullptr;
}

const SampleFormat* SampleFormat_All(int32_t* count) {
  *count = static_cast<int32_t>(sizeof(FORMATS) / sizeof(FORMATS[0]));
  return FORMATS;
}

SampleFormat SampleFormat_SpanDumpOf(const SampleFormat& format) {
  SampleFormat dump = format;
  dump.extension = "spans";
  dump.summary = "span dump of the lines the formatter is handed";
  dump.formatterId = 0x6006;
  dump.codecId = 0;
  dump.codecParameter = 0;
  dump.picturesInFileDirectory = false;
  return dump;
}

void SampleFormat_FillJob(const SampleFormat& format, HB_JobParameters* job) {
  std::memset(job, 0, sizeof(*job));
  job->chainSelector = format.chainSelector;
  const auto fill = [](int32_t* out, const SamplePixelFormat& f) {
    out[0] = f.type;
    out[1] = f.bytesPerPixel;
    out[2] = f.placement;
    out[3] = f.order;
  };
  fill(job->renderFormat1, format.renderFormat);
  fill(job->renderFormat2, format.renderFormat);
  fill(job->descriptorFormat1, format.descriptorFormat);
  fill(job->descriptorFormat2, format.descriptorFormat);
  job->bitsPerComponent1 = job->bitsPerComponent2 = format.bitsPerComponent;
  if (format.secondBitsPerComponent != 0) job->bitsPerComponent2 = format.secondBitsPerComponent;
  job->codecParameter = format.codecParameter;
  job->tagMode1 = job->tagMode2 = format.tagMode;
  job->formatterId = format.formatterId;
  job->codecId = format.codecId;
  for (int32_t i = 0; i < 4 && format.filterIds[i] != 0; ++i) {
    job->filterIds[i] = format.filterIds[i];
    job->filterParameters[i] = format.filterParameters[i];
  }
}
