// Part of the host-call fuzz harness (HostCallFuzz.cpp): built into both
// variants, with or without PK_HOST_CALL_WIDE.
#include "tests/fuzz/HostCallHead.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Renderer/src/RND_CstParameter.h"
#include "tests/fuzz/HostCallSurroundings.h"

namespace hostcall {

// ---------------------------------------------------------------------------
// Initialisation.

#if !PK_HOST_CALL_WIDE
struct Format {
  int32_t formatterId, codecId;
  int32_t type, bytesPerPixel, placement, order;
  int32_t bitsPerComponent, tagMode;
  int32_t filters[2];
};

// Omba pages of four tagged inks, PDF in RGB, in CMYK, and in 1-bit CMYK
// (error diffusion).
const Format kFormats[] = {
    {0, 1, 4, 4, 2, 3, 8, 8, {0, 0}},
    {0x6001, 0, 2, 4, 2, 1, 8, 0, {0, 0}},
    {0x6001, 0, 4, 4, 0, 0, 8, 0, {0, 0}},
    {0x6001, 0, 4, 4, 0, 0, 1, 0, {6, 5}},
};

void fillJob(Reader& in, HB_JobParameters* job) {
  std::memset(job, 0, sizeof(*job));
  const Format& f = kFormats[in.u8() % 4];
  job->chainSelector = in.code(0, 2);
  const int32_t pixel[4] = {f.type, f.bytesPerPixel, f.placement, f.order};
  std::memcpy(job->renderFormat1, pixel, sizeof(pixel));
  std::memcpy(job->renderFormat2, pixel, sizeof(pixel));
  std::memcpy(job->descriptorFormat1, pixel, sizeof(pixel));
  std::memcpy(job->descriptorFormat2, pixel, sizeof(pixel));
  job->bitsPerComponent1 = job->bitsPerComponent2 = f.bitsPerComponent;
  job->tagMode1 = job->tagMode2 = f.tagMode;
  job->formatterId = f.formatterId;
  job->codecId = f.codecId;
  job->filterIds[0] = f.filters[0];
  job->filterIds[1] = f.filters[1];
}
#else
// Every formatter, codec and device sink: first the job records that are
// valid (the sample host's formats, then the device sinks and the filters
// behind them), then, with a few more bytes, variations the engine's checks
// must decide on.
struct Pixel {
  int32_t word[4];  // type, bytes per pixel, placement, order
};
constexpr Pixel kRgb = {{2, 4, 2, 1}}, kInks = {{4, 4, 0, 0}}, kInksTagged = {{4, 4, 2, 3}},
                kRgbRender = {{2, 4, 2, 0}}, kRgbPacked = {{2, 3, 0, 0}}, kGray = {{0, 1, 0, 0}};

struct WideFormat {
  const char* name;
  int32_t formatterId, codecId;
  Pixel render, descriptor;
  int32_t bitsPerComponent, tagMode;
  int32_t filters[4], filterParameters[4];
  int32_t codecParameter, secondBitsPerComponent;  // 0: as the first
  uint16_t deviceMaxWidth;                         // 0: the head's choice
  Pixel second;  // the second description's pixels; none given: as the first
};

// clang-format off
const WideFormat kWideFormats[] = {
    {"pdf", 0x6001, 0, kRgb, kRgb, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"pdf-cmyk", 0x6001, 0, kInks, kInks, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"pdf-1bit", 0x6001, 0, kInks, kInks, 1, 0, {6, 5}, {0}, 0, 0, 0, {}},
    {"bmp", 0x6005, 0, kRgb, kRgb, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"spandump", 0x6006, 0, kRgb, kRgb, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"omba", 0, 1, kInksTagged, kInksTagged, 8, 8, {0}, {0}, 0, 0, 0, {}},
    {"omba-sep", 0x6000, 1, kInks, kInks, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"qpd", 0x6002, 1, kRgb, kRgb, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"volmira", 0x6004, 4, kRgb, kRgb, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"mirol", 0x2000, 2, kRgbRender, kRgbPacked, 8, 8, {0}, {0}, 0, 0, 0, {}},
    {"omba2", 0x6100, 0x2001, kInks, kInks, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"qseg2", 0x6101, 0x2002, kInks, kInks, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"vantor", 0x6200, 0x2001, kInks, kInks, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"kvr-fax", 0x6201, 0x2101, kGray, kGray, 1, 0, {0x3007, 0x3005}, {0}, 1, 8, 5184, {}},
    {"sink8-ferlin", 8, 0x1000, kGray, kGray, 1, 0, {0x1000}, {4}, 0, 0, 0, {}},
    {"sink8", 8, 0, kGray, kGray, 1, 0, {0}, {0}, 0, 0, 0, {}},
    {"vantor1", 9, 1, kGray, kGray, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"vantor1-trap", 9, 1, kGray, kGray, 8, 0, {9}, {0}, 0, 0, 0, {}},
    {"vantor-gray", 0x6200, 0x2001, kGray, kGray, 8, 0, {0}, {0}, 1, 0, 0, {}},
    {"vantor-screened", 0x6200, 0x2001, kGray, kGray, 1, 0, {0x3005, 0x3006}, {3, 100}, 1, 8, 0,
     kInks},
    {"vantor-filters", 0x6200, 0x2001, kInks, kInks, 8, 0, {0x3003, 0x3006}, {80, 64}, 0, 0, 0, {}},
    {"kvr-trim", 0x6201, 0x2101, kGray, kGray, 1, 0, {0x3006, 0x3003, 0x3005}, {64, 80, 3}, 1, 8,
     0, kInks},
    {"pdf-trap", 0x6001, 0, kInks, kInks, 8, 0, {9}, {0}, 0, 0, 0, {}},
    {"omba-trap", 0, 1, kInksTagged, kInksTagged, 8, 8, {9}, {0}, 0, 0, 0, {}},
    {"qpd-gray", 0x6002, 1, kGray, kGray, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"spandump-cmyk", 0x6006, 0, kInks, kInks, 8, 0, {0}, {0}, 0, 0, 0, {}},
    {"qseg2-gray", 0x6101, 0x2002, kGray, kGray, 8, 0, {0}, {0}, 1, 0, 0, {}},
    {"vantor-trap", 0x6200, 0x2001, kInks, kInks, 8, 0, {0x3001}, {0}, 0, 0, 0, {}},
    // Records the engine refuses at initialisation or at the first page.
    {"omba-sep-1bit", 0x6000, 1, kInks, kInks, 1, 0, {6, 5}, {0}, 0, 0, 0, {}},
    {"bmp-tagged", 0x6005, 0, kInksTagged, kInksTagged, 8, 8, {0}, {0}, 0, 0, 0, {}},
    {"mirol-omba", 0x2000, 1, kRgbRender, kRgbPacked, 8, 8, {0}, {0}, 0, 0, 0, {}},
    {"omba2-planes", 0x6100, 0x2001, kInks, kInks, 8, 0, {0}, {0}, 4, 0, 0, {}},
    {"volmira-gray", 0x6004, 4, kGray, kGray, 8, 0, {0}, {0}, 0, 0, 0, {}},
};
// clang-format on
constexpr size_t kWideFormatCount = sizeof(kWideFormats) / sizeof(kWideFormats[0]);

// The ids the filter lists are drawn from: the first generation's (5 to 9),
// the device back-ends' screen, the second generation's.
const int32_t kFilterIds[] = {0,      5,      6,      7,      8,      9,      0x1000, 0x3001,
                              0x3002, 0x3003, 0x3004, 0x3005, 0x3006, 0x3007, 0x3008, 0x1001};
const int32_t kCodecIds[] = {0, 1, 2, 3, 4, 5, 0x1000, 0x2001, 0x2002, 0x2003, 0x2101, 0x2100};
const int32_t kFormatterIds[] = {0, 8, 9, 10, 0x2000, 0x6000, 0x6001, 0x6002,
                                 0x6003, 0x6004, 0x6005, 0x6006, 0x6100, 0x6101, 0x6200, 0x6201};
const int32_t kPixelFormats[][4] = {{2, 4, 2, 1}, {4, 4, 0, 0}, {4, 4, 2, 3}, {2, 4, 2, 0},
                                    {2, 3, 0, 0}, {0, 1, 0, 0}, {3, 4, 0, 0}, {1, 2, 1, 1}};
const int32_t kBits[] = {1, 2, 4, 8, 16, 0, 3, 8};
const int32_t kTagModes[] = {0, 8, 255, 1, 0x01000008, 16, 0, 8};

const WideFormat* wideFormat = nullptr;  // the job's, for the trace and the checks

void fillJob(Reader& in, HB_JobParameters* job, uint16_t* deviceMaxWidth) {
  std::memset(job, 0, sizeof(*job));
  const WideFormat& f = kWideFormats[in.u8() % kWideFormatCount];
  wideFormat = &f;
  job->chainSelector = in.code(0, 2);
  std::memcpy(job->renderFormat1, f.render.word, sizeof(f.render.word));
  std::memcpy(job->renderFormat2, f.render.word, sizeof(f.render.word));
  std::memcpy(job->descriptorFormat1, f.descriptor.word, sizeof(f.descriptor.word));
  std::memcpy(job->descriptorFormat2, f.descriptor.word, sizeof(f.descriptor.word));
  job->bitsPerComponent1 = job->bitsPerComponent2 = f.bitsPerComponent;
  if (f.secondBitsPerComponent != 0) job->bitsPerComponent2 = f.secondBitsPerComponent;
  if (f.second.word[1] != 0) {
    std::memcpy(job->renderFormat2, f.second.word, sizeof(f.second.word));
    std::memcpy(job->descriptorFormat2, f.second.word, sizeof(f.second.word));
  }
  job->tagMode1 = job->tagMode2 = f.tagMode;
  job->formatterId = f.formatterId;
  job->codecId = f.codecId;
  job->codecParameter = f.codecParameter;
  std::memcpy(job->filterIds, f.filters, sizeof(f.filters));
  std::memcpy(job->filterParameters, f.filterParameters, sizeof(f.filterParameters));
  if (f.deviceMaxWidth != 0) *deviceMaxWidth = f.deviceMaxWidth;
  // Mostly the record as it is; else each bit of a mask changes one part.
  if (!in.flag(4)) return;
  const uint16_t changes = in.u16();
  if (changes & 0x1) {  // another filter list, with parameters
    const int32_t count = in.u8() % 5;
    for (int32_t i = 0; i < 16; ++i) job->filterIds[i] = job->filterParameters[i] = 0;
    for (int32_t i = 0; i < count; ++i) {
      job->filterIds[i] = kFilterIds[in.u8() % 16];
      job->filterParameters[i] = in.flag(4) ? in.i32() : in.u8() % 128;
    }
  }
  if (changes & 0x2) job->codecParameter = in.flag(4) ? in.i32() : in.u8() % 8;
  if (changes & 0x4) job->tagMode1 = kTagModes[in.u8() % 8];
  if (changes & 0x8) job->tagMode2 = kTagModes[in.u8() % 8];
  if (changes & 0x10) job->bitsPerComponent1 = kBits[in.u8() % 8];
  if (changes & 0x20) job->bitsPerComponent2 = kBits[in.u8() % 8];
  if (changes & 0x40) {  // the second description another pixel format
    const int32_t* pixel = kPixelFormats[in.u8() % 8];
    std::memcpy(job->descriptorFormat2, pixel, 4 * sizeof(int32_t));
    if (in.flag(2)) std::memcpy(job->renderFormat2, pixel, 4 * sizeof(int32_t));
  }
  if (changes & 0x80) {  // the first description another pixel format
    const int32_t* pixel = kPixelFormats[in.u8() % 8];
    std::memcpy(job->descriptorFormat1, pixel, 4 * sizeof(int32_t));
    if (in.flag(2)) std::memcpy(job->renderFormat1, pixel, 4 * sizeof(int32_t));
  }
  if (changes & 0x100) job->codecId = kCodecIds[in.u8() % 12];
  if (changes & 0x200) job->formatterId = kFormatterIds[in.u8() % 16];
  if (changes & 0x400) {
    static const uint16_t widths[] = {5184, 1728, 4096, 8, 16, 2048, 600, 0};
    *deviceMaxWidth = widths[in.u8() % 8];
  }
  if (changes & 0x800) job->option = in.flag(2) ? in.u8() % 4 : in.i32();
  if (changes & 0x1000) job->last = in.i32();
  if (changes & 0x2000) {  // a raw word of the render formats
    const int32_t at = in.u8() % 8;
    (at < 4 ? job->renderFormat1 : job->renderFormat2)[at % 4] = static_cast<int8_t>(in.u8());
  }
}
#endif

uint16_t resolution(Reader& in) {
  static const uint16_t table[] = {600, 300, 150, 72, 100, 200, 1200, 96,
                                   600, 300, 0,   1,  1201, 65535, 400, 360};
  return table[in.u8() % 16];
}

int outputFiles = 0;

#if PK_HOST_CALL_WIDE
SpoolHandle spoolHandle = SpoolHandle::kNone;
const char* wideFormatName() { return wideFormat->name; }
#endif

// An output binding: a file in the output directory (sometimes kept, sought,
// or in a directory that does not exist), or nothing (each page binds its own).
// In the wide variant also the spool plug-in (or a library that is none) with
// a descriptor of the harness's: mostly one open for writing, sometimes one
// open only for reading, closed or invalid; a page's own binding names it too
// (refused).
void fillOutput(Reader& in, HB_OutputRecord* output, bool allowNone) {
  std::memset(output, 0, sizeof(*output));
  output->handle = -1;
  const uint8_t kind = in.u8() % 16;
  if (allowNone && kind < 5) return;
  const std::string& dir = surroundings().outputDirectory;
#if PK_HOST_CALL_WIDE
  if (kind >= 11) {
    if (kind == 15)
      setPath(output->spoolPath, in.flag(2) ? surroundings().resourcePath : dir + "none.so");
    else
      setPath(output->spoolPath, surroundings().spoolPath);
    static const SpoolHandle handles[8] = {
        SpoolHandle::kFile,     SpoolHandle::kFile,   SpoolHandle::kFile,
        SpoolHandle::kFile,     SpoolHandle::kFile,   SpoolHandle::kReadOnly,
        SpoolHandle::kClosed,   SpoolHandle::kInvalid};
    const SpoolHandle handle = handles[in.u8() % 8];
    if (allowNone) {
      spoolHandle = handle;
    } else {
      setPath(output->filePath, dir + "page" + std::to_string(outputFiles++ % 4));
      output->handle = handle == SpoolHandle::kInvalid ? INT32_MAX : -1;
    }
    return;
  }
#endif
  if (kind == 5)
    setPath(output->filePath, dir + "missing/out");
  else
    setPath(output->filePath, dir + "out" + std::to_string(outputFiles++ % 4));
  if (kind == 6) {
    output->keepExisting = 1;
    output->seekOffset = static_cast<int32_t>(in.u8()) - 16;
    output->seekOrigin = static_cast<uint16_t>(in.u8() % 4);
  }
}

#if PK_HOST_CALL_WIDE
// Opens the spool descriptor chosen by fillOutput; -1 when none is open.
int openSpoolHandle(HB_OutputRecord* output) {
  const std::string path = surroundings().outputDirectory + "spool";
  int fd = -1;
  switch (spoolHandle) {
    case SpoolHandle::kNone:
      return -1;
    case SpoolHandle::kFile:
      fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      output->handle = fd;
      return fd;
    case SpoolHandle::kReadOnly:
      fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      output->handle = fd;
      return fd;
    case SpoolHandle::kClosed:
      // A number well above the descriptors the process holds, closed.
      fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 900);
      if (fd < 0) std::abort();
      close(fd);
      output->handle = fd;
      return -1;
    case SpoolHandle::kInvalid:
      output->handle = -1;
      return -1;
  }
  return -1;
}

// An ICC profile name of the colour block: an installed profile, one the
// harness wrote (valid or broken), one that is not there, a directory, empty.
std::string profileName(Reader& in) {
  static const char* installed[] = {"sRGB.icc", "Gray.icc", "ITULab.icc",
                                    "compatibleWithAdobeRGB1998.icc", "LStar-RGB.icc",
                                    "CineonLog_M.icc"};
  static const char* written[] = {"matrix-gamma1.icc", "lcms-lut16-lab.icc", "lut8.icc",
                                  "short.icc", "tags.icc", "offset.icc", "text.icc",
                                  "absent.icc"};
  const uint8_t which = in.u8() % 16;
  if (which < 6) return std::string("/usr/share/color/icc/") + installed[which];
  if (which < 14) return surroundings().profileDirectory + written[which - 6];
  if (which == 14) return surroundings().profileDirectory;
  return "";
}

// Sometimes ICC profiles in the colour block, with the class flags that use
// them (profile 0 for solid colours, 1 for runs).
void chooseProfiles(Reader& in, std::vector<uint8_t>& colour) {
  if (!in.flag(3)) return;
  for (int32_t p = 0; p < 2; ++p) {
    const std::string name = in.flag(4) ? std::string() : profileName(in);
    uint8_t* field = colour.data() + (p == 0 ? RND_CST_ICC_PATH0 : RND_CST_ICC_PATH1);
    std::memset(field, 0, RND_CST_ICC_PATH_BYTES);
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), RND_CST_ICC_PATH_BYTES - 1));
  }
  const uint8_t uses = in.u8();
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    uint32_t flags;
    std::memcpy(&flags, colour.data() + RND_CST_CLASS_FLAGS + 4 * c, 4);
    flags |= ((uses >> (2 * c)) & 1 ? RND_CST_CLASS_ICC_SOLID : 0) |
             ((uses >> (2 * c + 1)) & 1 ? RND_CST_CLASS_ICC_RUNS : 0);
    std::memcpy(colour.data() + RND_CST_CLASS_FLAGS + 4 * c, &flags, 4);
  }
}

// Mostly a plain image matrix: a quarter turn at an integer scale up or down
// (the last choice takes one more byte for a scale of 4 and more).
void plainMatrix(Reader& in, float m[8]) {
  if (in.flag(3)) return;
  static const float scales[] = {1.0f, 0.5f, 0.25f, 1.0f / 3.0f, 2.0f, 0.125f, 3.0f};
  static const float enlargements[] = {4.0f, 8.0f, 6.0f, 16.0f};
  const uint8_t choice = in.u8();
  const uint8_t scale = (choice >> 2) % 8;
  const float s = scale < 7 ? scales[scale] : enlargements[in.u8() % 4];
  const float turns[4][4] = {{s, 0, 0, s}, {0, s, -s, 0}, {-s, 0, 0, -s}, {0, -s, s, 0}};
  std::memcpy(m + 2, turns[choice & 3], sizeof(turns[0]));
  m[6] = m[7] = 0.0f;
  static const bool trace = std::getenv("PK_HOST_CALL_TRACE") != nullptr;
  if (trace) std::fprintf(stderr, "plain matrix: turn %d, scale %g\n", choice & 3, s);
}
#endif

}  // namespace hostcall
