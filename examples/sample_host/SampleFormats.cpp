#include "examples/sample_host/SampleFormats.h"

#include <cstring>

namespace {

// Pixel formats: type (0 black, 2 RGB, 4 four inks), bytes per pixel,
// placement, order.
#define RGB {2, 4, 2, 1}
#define INKS {4, 4, 0, 0}
#define INKS_TAGGED {4, 4, 2, 3}

const SampleFormat FORMATS[] = {
    {"pdf", "pdf", "PDF document, 8-bit RGB pages", 0x6001, 0, RGB, RGB, 8, 0, {0}, false},
    {"pdf-cmyk", "pdf", "PDF document, 8-bit CMYK pages", 0x6001, 0, INKS, INKS, 8, 0, {0}, false},
    {"pdf-1bit", "pdf", "PDF document, 1-bit CMYK pages (error diffusion)", 0x6001, 0, INKS,
     INKS, 1, 0, {6, 5, 0}, false},
    {"bmp", "bmp", "BMP pictures (ras_NNN.bmp, tag_NNN.bmp) beside the output", 0x6005, 0, RGB,
     RGB, 8, 0, {0}, true},
    {"spandump", "spans", "span dump of every line", 0x6006, 0, RGB, RGB, 8, 0, {0}, false},
    {"omba", "omba", "Omba page stream, four inks with tags", 0, 1, INKS_TAGGED, INKS_TAGGED, 8,
     8, {0}, false},
};

#undef RGB
#undef INKS
#undef INKS_TAGGED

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

void SampleFormat_FillJob(const SampleFormat& format, HB_JobParameters* job) {
  std::memset(job, 0, sizeof(*job));
  job->chainSelector = 1;  // every page through the first description
  for (int32_t i = 0; i < 4; ++i) {
    job->renderFormat1[i] = job->renderFormat2[i] = format.renderFormat[i];
    job->descriptorFormat1[i] = job->descriptorFormat2[i] = format.descriptorFormat[i];
  }
  job->bitsPerComponent1 = job->bitsPerComponent2 = format.bitsPerComponent;
  job->tagMode1 = job->tagMode2 = format.tagMode;
  job->formatterId = format.formatterId;
  job->codecId = format.codecId;
  for (int32_t i = 0; i < 4 && format.filterIds[i] != 0; ++i) job->filterIds[i] = format.filterIds[i];
}
