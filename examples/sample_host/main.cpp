// The sample host: drives pagekern as a printer driver does. It loads
// libpagekern.so by path, hands it the records of a 600 dpi job on A4 paper,
// draws the sample pages through the exports and leaves the job's output in
// the format named on the command line.
//
//   sample_host [--format NAME] [--output PATH] [--engine PATH]
//               [--resolution DPI] [--spans] [--codec-parameter WORD]
//
// --resolution draws the A4 job at another resolution than 600 dpi; --spans
// writes, instead of the format, the span dump of the lines its formatter is
// handed (the same pixel form and chain, no codec, no filter);
// --codec-parameter replaces the format's codec parameter word (decimal or
// 0x hexadecimal).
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
  int32_t resolution = SAMPLE_RESOLUTION;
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
               "                   [--resolution DPI] [--spans] [--codec-parameter WORD]\n");
  std::fprintf(stderr, "formats:\n");
  int32_t count = 0;
  const SampleFormat* formats = SampleFormat_All(&count);
  for (int32_t i = 0; i < count; ++i)
    std::fprintf(stderr, "  %-12s %s\n", formats[i].name, formats[i].summary);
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
      options->resolution = std::atoi(argv[++i]);
      if (options->resolution < 50 || options->resolution > 1200) return false;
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
  SampleTally tally;
  const SampleJobResult result =
      SampleJob_Run(engine, settings, [&](HB_Handle* handle, int32_t page) {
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
