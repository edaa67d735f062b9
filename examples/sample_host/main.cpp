// The sample host: drives pagekern as a printer driver does. It loads
// libpagekern.so by path, hands it the records of a 600 dpi job on A4 paper,
// draws the sample pages through the exports and leaves the job's output in
// the format named on the command line.
//
//   sample_host [--format NAME] [--output PATH] [--engine PATH]
//               [--resolution DPI|XxY] [--spans] [--codec-parameter WORD]
//
// --resolution draws the A4 job at another resolution than 600 dpi: DPI
// across and down the page, or X across and Y down (600x300), the page's
// width scaling with X and its height with Y, the drawing stretched apart
// along the two axes (the host draws at X dpi, the engine maps it down the
// page to Y); --spans writes, instead of the format, the span dump of the
// lines its formatter is handed (the same pixel form and chain, no codec, no
// filter); --codec-parameter replaces the format's codec parameter word
// (decimal or 0x hexadecimal).
//
// Engine messages go to standard error; the host prints the output's path and
// what the engine made of its calls.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "examples/sample_host/SampleEngine.h"
#include "examples/sample_host/SampleFormats.h"
#include "examples/sample_host/SampleJob.h"
#include "examples/sample_host/SamplePages.h"

namespace {

struct Options {
  const SampleFormat* format = nullptr;
  std::string output;
  std::string engine;
  int32_t resolution = SAMPLE_RESOLUTION;   // across the page
  int32_t resolutionY = SAMPLE_RESOLUTION;  // down the page
  bool spans = false;
  bool codecParameter = false;
  uint32_t codecParameterWord = 0;
  SampleFormat chosen{};  // the format as changed by the options
};

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

void usage() {
  std::fprintf(stderr,
               "usage: sample_host [--format NAME] [--output PATH] [--engine PATH]\n"
               "                   [--resolution DPI|XxY] [--spans] [--codec-parameter WORD]\n"
               "--resolution: DPI across and down the page, or X across and Y down (600x300;\n"
               "              not 100 across with another down, which the engine turns round)\n");
  std::fprintf(stderr, "formats:\n");
  int32_t count = 0;
  const SampleFormat* formats = SampleFormat_All(&count);
  for (int32_t i = 0; i < count; ++i)
    std::fprintf(stderr, "  %-12s %s\n", formats[i].name, formats[i].summary);
}

// DPI or XxY, each from 50 to 1200. An across resolution of 100 with another
// down is refused: the engine takes such a pair the other way round (Y across,
// 100 down) from the first page on, so the page would not be the one drawn.
bool parseResolution(const char* text, Options* options) {
  const auto number = [](const char* from, char** end) -> int32_t {
    if (*from < '0' || *from > '9') return -1;
    const long value = std::strtol(from, end, 10);
    return value >= 50 && value <= 1200 ? static_cast<int32_t>(value) : -1;
  };
  char* end = nullptr;
  const int32_t x = number(text, &end);
  if (x < 0) return false;
  int32_t y = x;
  if (*end == 'x') {
    y = number(end + 1, &end);
    if (y < 0) return false;
  }
  if (*end != '\0' || (x == 100 && y != 100)) return false;
  options->resolution = x;
  options->resolutionY = y;
  return true;
}

bool parse(int argc, char** argv, Options* options) {
  options->format = SampleFormat_Find("pdf");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--spans") {
      options->spans = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    if (arg == "--resolution") {
      if (!parseResolution(argv[++i], options)) return false;
    } else if (arg == "--codec-parameter") {
      char* end = nullptr;
      options->codecParameterWord = static_cast<uint32_t>(std::strtoul(argv[++i], &end, 0));
      if (end == nullptr || *end != '\0') return false;
      options->codecParameter = true;
    } else if (arg == "--format") {
      options->format = SampleFormat_Find(argv[++i]);
      if (options->format == nullptr) return false;
    } else if (arg == "--output") {
      options->output = argv[++i];
    } else if (arg == "--engine") {
      options->engine = argv[++i];
    } else {
      return false;
    }
  }
  options->chosen = *options->format;
  if (options->codecParameter)
    options->chosen.codecParameter = static_cast<int32_t>(options->codecParameterWord);
  if (options->spans) options->chosen = SampleFormat_SpanDumpOf(options->chosen);
  options->format = &options->chosen;
  if (options->output.empty()) {
    // sample_job.pdf, sample_job_pdf-1bit.pdf, sample_job_volmira.pjl, ...
    const SampleFormat& f = *options->format;
    const std::string name = std::strcmp(f.name, f.extension) == 0 ? "" : std::string("_") + f.name;
    options->output = "sample_job" + name + "." + f.extension;
  }
  options->output = absolute(options->output);
  if (options->engine.empty())
    options->engine = SampleJob_ExecutableDirectory() + "/../libpagekern.so";
  return true;
}

int runJob(const SampleEngine& engine, const Options& options) {
  SampleJobSettings settings;
  settings.format = options.format;
  settings.output = options.output;
  settings.resourceLibrary = SampleJob_ExecutableDirectory() + "/libsample_resource.so";
  settings.pages = SAMPLE_PAGE_COUNT;
  settings.resolution = options.resolution;
  settings.resolutionY = options.resolutionY;
  SampleTally tally;
  const SampleJobResult result =
      SampleJob_Run(engine, settings, [&](HB_Handle* handle, int32_t page) {
        // In the engine's input space, at the resolution across the page.
        SamplePages_Draw(engine, handle, page, static_cast<float>(options.resolution) / 72.0f,
                         &tally);
      });
  std::printf("%s: %d of %d pages, %s\n", result.written.c_str(), result.pagesDone,
              SAMPLE_PAGE_COUNT, options.format->summary);
  std::printf("%d drawing calls", tally.calls);
  if (tally.refused.empty()) {
    std::printf(", all taken\n");
  } else {
    std::printf("; refused by this build of the engine:");
    for (const auto& [name, count] : tally.refused) std::printf(" %s (%d)", name.c_str(), count);
    std::printf("\n");
  }
  return result.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, &options)) {
    usage();
    return 2;
  }
  SampleEngine engine(options.engine);
  if (!engine.loaded()) {
    std::fprintf(stderr, "sample_host: %s\n", engine.error().c_str());
    return 1;
  }
  return runJob(engine, options);
}
