// The sample host: drives pagekern as a printer driver does. It loads
// libpagekern.so by path, hands it the records of a 600 dpi job on A4 paper,
// draws the sample pages through the exports and leaves the job's output in
// the format named on the command line.
//
//   sample_host [--format NAME] [--output PATH] [--engine PATH]
//
// Engine messages go to standard error; the host prints the output's path and
// what the engine made of its calls.
#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "examples/sample_host/SampleEngine.h"
#include "examples/sample_host/SampleFormats.h"
#include "examples/sample_host/SamplePages.h"
#include "interface/HB_Records.h"

namespace {

constexpr int32_t RESOLUTION = 600;
constexpr uint16_t PAGE_WIDTH = 4960;  // A4 at 600 dpi
constexpr uint16_t PAGE_HEIGHT = 7016;
constexpr float POINTS_PER_INCH = 72.0f;

struct Options {
  const SampleFormat* format = nullptr;
  std::string output;
  std::string engine;
};

std::string directoryOfExecutable() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string text(path);
  return text.substr(0, text.find_last_of('/'));
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

void usage() {
  std::fprintf(stderr, "usage: sample_host [--format NAME] [--output PATH] [--engine PATH]\n");
  std::fprintf(stderr, "formats:\n");
  int32_t count = 0;
  const SampleFormat* formats = SampleFormat_All(&count);
  for (int32_t i = 0; i < count; ++i)
    std::fprintf(stderr, "  %-10s %s\n", formats[i].name, formats[i].summary);
}

bool parse(int argc, char** argv, Options* options) {
  options->format = SampleFormat_Find("pdf");
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    if (arg == "--format") {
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
  if (options->output.empty()) {
    // sample_job.pdf, sample_job_pdf-1bit.pdf, sample_job_volmira.pjl, ...
    const SampleFormat& f = *options->format;
    const std::string name = std::strcmp(f.name, f.extension) == 0 ? "" : std::string("_") + f.name;
    options->output = "sample_job" + name + "." + f.extension;
  }
  options->output = absolute(options->output);
  if (options->engine.empty()) options->engine = directoryOfExecutable() + "/../libpagekern.so";
  return true;
}

void setPath(char* field, const std::string& text) {
  std::memset(field, 0, HB_PATH_BYTES);
  std::memcpy(field, text.data(), text.size() < HB_PATH_BYTES ? text.size() : HB_PATH_BYTES - 1);
}

void writeLittle32(uint8_t* block, int32_t offset, uint32_t value) {
  for (int32_t k = 0; k < 4; ++k) block[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The colour block as a driver fills it: D65 white, gamma 1.0, no adjustment;
// colour table 1 and gray curve 1 for graphics and text, table 2 for images.
std::vector<uint8_t> colourBlock() {
  std::vector<uint8_t> block(HB_COLOR_PARAMETERS_BYTES, 0);
  const uint32_t tables[RND_CST_CLASSES] = {1, 1, 2};
  for (int32_t c = 0; c < RND_CST_CLASSES; ++c) {
    writeLittle32(block.data(), RND_CST_WHITE_POINT + 8 * c, 6500);
    writeLittle32(block.data(), RND_CST_GAMMA + 8 * c, 10);
    writeLittle32(block.data(), RND_CST_TABLE_NUMBERS + 4 * c, tables[c] | 1u << 8);
  }
  block[RND_CST_WORD52] = 1;
  block[RND_CST_OUTPUT_MODE] = 3;
  return block;
}

// The descriptors open in this process.
std::vector<int> openDescriptors() {
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
        fds.push_back(std::atoi(entry->d_name));
    closedir(dir);
  }
  return fds;
}

// A directory of its own for the engine's temporary files, removed at the end.
class WorkDirectory {
 public:
  WorkDirectory() {
    char pattern[] = "/tmp/sample_host.XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = std::string(pattern) + "/";
  }
  ~WorkDirectory() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          unlink((path_ + entry->d_name).c_str());
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }
  // Names of what the directory holds.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          names.push_back(entry->d_name);
      closedir(dir);
    }
    return names;
  }

 private:
  std::string path_;
};

int runJob(const SampleEngine& engine, const Options& options) {
  const std::vector<int> descriptorsBefore = openDescriptors();
  WorkDirectory work;
  const std::string outputDirectory =
      options.output.substr(0, options.output.find_last_of('/') + 1);
  // Pictures of the BMP formatter land in the engine's file directory.
  const std::string fileDirectory =
      options.format->picturesInFileDirectory ? outputDirectory : work.path();
  if (fileDirectory.empty()) {
    std::fprintf(stderr, "sample_host: no directory for temporary files\n");
    return 1;
  }

  HB_InitParameters init{};
  init.displayListSize = 24u << 20;
  init.outputSize = 8u << 20;
  init.rasterSize = 8u << 20;
  init.outputResolutionX = init.outputResolutionY = RESOLUTION;
  init.inputResolutionX = init.inputResolutionY = RESOLUTION;
  init.imageResolutionX = init.imageResolutionY = RESOLUTION;
  init.deviceMaxWidth = PAGE_WIDTH;
  init.deviceMaxHeight = PAGE_HEIGHT;
  setPath(init.tempDirectory, fileDirectory);

  HB_OutputRecord output{};
  output.handle = -1;
  setPath(output.filePath, options.output);

  HB_JobParameters job{};
  SampleFormat_FillJob(*options.format, &job);

  std::vector<uint8_t> colour = colourBlock();
  std::vector<uint8_t> resource(HB_RESOURCE_PATH_OFFSET + HB_PATH_BYTES, 0);
  setPath(reinterpret_cast<char*>(resource.data() + HB_RESOURCE_PATH_OFFSET),
          directoryOfExecutable() + "/libsample_resource.so");

  HB_Handle* handle =
      engine.HB_Initialize(&init, &output, &job, colour.data(), nullptr, resource.data());
  if (handle == nullptr) {
    std::fprintf(stderr, "sample_host: the engine refused the job's records\n");
    return 1;
  }
  if (engine.HB_StartJob(handle, 0) != 0) {
    std::fprintf(stderr, "sample_host: the job did not start\n");
    engine.HB_ErrorFinalize(handle);
    return 1;
  }

  SampleTally tally;
  int32_t pagesDone = 0;
  bool failed = false;
  for (int32_t page = 0; page < SAMPLE_PAGE_COUNT && !failed; ++page) {
    HB_PageDescriptor descriptor{};
    descriptor.kind = 2;
    descriptor.width = PAGE_WIDTH;
    descriptor.height = PAGE_HEIGHT;
    descriptor.orientation = 1;
    descriptor.pageWidth = PAGE_WIDTH;
    descriptor.pageHeight = PAGE_HEIGHT;
    HB_PageParameters parameters{};
    parameters.printableWidth = PAGE_WIDTH;
    parameters.printableHeight = PAGE_HEIGHT;
    if (engine.HB_StartPage(handle, &descriptor, nullptr, &parameters) != 0) {
      std::fprintf(stderr, "sample_host: page %d did not start\n", page + 1);
      failed = true;
      break;
    }
    SamplePages_Draw(engine, handle, page, RESOLUTION / POINTS_PER_INCH, &tally);
    if (engine.HB_ShowPage(handle) != 0) {
      std::fprintf(stderr, "sample_host: page %d could not be shown\n", page + 1);
      failed = true;
    }
    if (engine.HB_EndPage(handle, 0) != 0) {
      std::fprintf(stderr, "sample_host: page %d did not end\n", page + 1);
      failed = true;
    }
    if (!failed) ++pagesDone;
  }
  if (engine.HB_EndJob(handle) != 0) {
    std::fprintf(stderr, "sample_host: the job did not end cleanly\n");
    failed = true;
  }
  if (engine.HB_Finalize(handle) != 0) failed = true;
  // The engine gives back everything it took.
  if (openDescriptors() != descriptorsBefore) {
    std::fprintf(stderr, "sample_host: the engine left descriptors open\n");
    failed = true;
  }
  if (!options.format->picturesInFileDirectory && !work.entries().empty()) {
    std::fprintf(stderr, "sample_host: the engine left temporary files\n");
    failed = true;
  }

  // Picture formats write beside the output and leave the bound file empty.
  const std::string written =
      options.format->picturesInFileDirectory ? outputDirectory : options.output;
  if (options.format->picturesInFileDirectory) unlink(options.output.c_str());
  std::printf("%s: %d of %d pages, %s\n", written.c_str(), pagesDone, SAMPLE_PAGE_COUNT,
              options.format->summary);
  std::printf("%d drawing calls", tally.calls);
  if (tally.refused.empty()) {
    std::printf(", all taken\n");
  } else {
    std::printf("; refused by this build of the engine:");
    for (const auto& [name, count] : tally.refused) std::printf(" %s (%d)", name.c_str(), count);
    std::printf("\n");
  }
  return failed ? 1 : 0;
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
