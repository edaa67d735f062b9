/*
 * Runs one print job against the engine the way a driver would. SampleJob_Run fills the init,
 * output and job records, a colour block and a resource block, and hands them to HB_Initialize. It
 * then runs HB_StartJob, then HB_StartPage, the caller's drawer, HB_ShowPage and HB_EndPage for
 * each page, and finishes with HB_EndJob and HB_Finalize. Open descriptors are listed before and
 * after the job, and a private temporary directory is checked for leftovers, so that anything the
 * engine did not give back marks the job failed.
 */
#include "examples/sample_host/SampleJob.h"

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Renderer/src/RND_CstParameter.h"
#include "interface/HB_Records.h"

namespace {

// Zero-fills the whole field and copies at most HB_PATH_BYTES - 1 bytes, so the last byte is
// always a terminator; longer text is cut.
void setPath(char* field, const std::string& text) {
  std::memset(field, 0, HB_PATH_BYTES);
  std::memcpy(field, text.data(), text.size() < HB_PATH_BYTES ? text.size() : HB_PATH_BYTES - 1);
}

// Writes the least significant byte first whatever the host order; 6500 (0x1964) becomes 64 19 00
// 00.
void writeLittle32(uint8_t* block, int32_t offset, uint32_t value) {
  for (int32_t k = 0; k < 4; ++k) block[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// The colour block as a driver fills it: D65 white, gamma 1.0, no adjustment;
// colour table 1 and gray curve 1 for graphics and text, table 2 for images.
std::vector<uint8_t> colourBlock() {
  std::vector<uint8_t> block(HB_COLOR_PARAMETERS_BYTES, 0);
  // One entry per class: the table number goes in the low byte with 1 in the next, so table 2 is
  // stored as 2 | 256 = 258, bytes 02 01 00 00; white point and gamma entries sit 8 bytes apart,
  // table numbers 4 bytes apart.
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
    // The directory's own descriptor is open only while it is listed, so it is left out; otherwise
    // the before and after lists would never compare equal.
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
        fds.push_back(std::atoi(entry->d_name));
    closedir(dir);
  }
  // Empty when /proc/self/fd cannot be opened.
  return fds;
}

// A directory of its own for the engine's temporary files, removed at the end.
class WorkDirectory {
 public:
  WorkDirectory() {
    char pattern[] = "/tmp/sample_host.XXXXXX";
    // On failure path_ stays empty, which the job treats as having no directory; the trailing
    // slash lets entry names be appended directly.
    if (mkdtemp(pattern) != nullptr) path_ = std::string(pattern) + "/";
  }
  // Unlinks each entry at the top level, then removes the directory itself.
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

}  // namespace

SampleJobResult SampleJob_Run(const SampleEngine& engine, const SampleJobSettings& options,
                              const SamplePageDrawer& draw) {
  SampleJobResult result;
  // Taken first, so descriptors that were already open before the job are not counted against the
  // engine.
  const std::vector<int> descriptorsBefore = openDescriptors();
  WorkDirectory work;
  // Keeps everything up to and including the last slash: "/out/a.pdf" gives "/out/"; with no
  // slash, npos + 1 wraps to 0 and the result is empty.
  const std::string outputDirectory =
      options.output.substr(0, options.output.find_last_of('/') + 1);
  // Pictures of the BMP formatter land in the engine's file directory.
  const std::string fileDirectory =
      options.format->picturesInFileDirectory ? outputDirectory : work.path();
  // Empty when mkdtemp failed, or when a picture format's output path has no slash.
  if (fileDirectory.empty()) {
    std::fprintf(stderr, "sample_host: no directory for temporary files\n");
    result.failed = true;
    return result;
  }

  HB_InitParameters init{};
  // 24 MiB for the display list and 8 MiB each for output and raster.
  init.displayListSize = 24u << 20;
  init.outputSize = 8u << 20;
  init.rasterSize = 8u << 20;
  const int32_t dpi = options.resolution;
  const int32_t dpiY = options.resolutionY != 0 ? options.resolutionY : dpi;
  const uint16_t pageWidth = SamplePageWidth(dpi);
  const uint16_t pageHeight = SamplePageHeight(dpiY);
  init.outputResolutionX = static_cast<uint16_t>(dpi);
  init.outputResolutionY = static_cast<uint16_t>(dpiY);
  // The drawing's space: square, at the resolution across the page; the
  // engine scales it down the page by dpiY / dpi.
  init.inputResolutionX = init.inputResolutionY = static_cast<uint16_t>(dpi);
  init.imageResolutionX = static_cast<uint16_t>(dpi);
  init.imageResolutionY = static_cast<uint16_t>(dpiY);
  // A device width fixed at 600 dpi is scaled to the job's resolution: the fax line's 5184 becomes
  // 2592 at 300 dpi; otherwise the page width is used.
  init.deviceMaxWidth = options.format->deviceMaxWidth != 0
                            ? static_cast<uint16_t>(options.format->deviceMaxWidth * dpi / SAMPLE_RESOLUTION)
                            : pageWidth;
  init.deviceMaxHeight = pageHeight;
  setPath(init.tempDirectory, fileDirectory);

  HB_OutputRecord output{};
  output.handle = -1;
  setPath(output.filePath, options.output);

  HB_JobParameters job{};
  SampleFormat_FillJob(*options.format, &job);

  std::vector<uint8_t> colour = colourBlock();
  std::vector<uint8_t> resource(HB_RESOURCE_PATH_OFFSET + HB_PATH_BYTES, 0);
  setPath(reinterpret_cast<char*>(resource.data() + HB_RESOURCE_PATH_OFFSET),
          options.resourceLibrary);

  HB_Handle* handle =
      engine.HB_Initialize(&init, &output, &job, colour.data(), nullptr, resource.data());
  if (handle == nullptr) {
    std::fprintf(stderr, "sample_host: the engine refused the job's records\n");
    result.failed = true;
    return result;
  }
  // Once HB_Initialize has succeeded, a job that fails to start is released with HB_ErrorFinalize
  // instead of HB_Finalize.
  if (engine.HB_StartJob(handle, 0) != 0) {
    std::fprintf(stderr, "sample_host: the job did not start\n");
    engine.HB_ErrorFinalize(handle);
    result.failed = true;
    return result;
  }

  // References into result, so the page loop updates it directly.
  int32_t& pagesDone = result.pagesDone;
  bool& failed = result.failed;
  // A failed page stops later pages, but HB_EndJob and HB_Finalize below still run.
  for (int32_t page = 0; page < options.pages && !failed; ++page) {
    HB_PageDescriptor descriptor{};
    descriptor.kind = 2;
    descriptor.width = pageWidth;
    descriptor.height = pageHeight;
    descriptor.orientation = 1;
    descriptor.pageWidth = pageWidth;
    descriptor.pageHeight = pageHeight;
    HB_PageParameters parameters{};
    parameters.printableWidth = pageWidth;
    parameters.printableHeight = pageHeight;
    // A page that did not start is not ended.
    if (engine.HB_StartPage(handle, &descriptor, nullptr, &parameters) != 0) {
      std::fprintf(stderr, "sample_host: page %d did not start\n", page + 1);
      failed = true;
      break;
    }
    draw(handle, page);
    if (engine.HB_ShowPage(handle) != 0) {
      std::fprintf(stderr, "sample_host: page %d could not be shown\n", page + 1);
      failed = true;
    }
    // The page is ended even after a failed show, and it counts as done only when nothing has
    // failed so far.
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
  // Only the private directory is checked; picture formats write into the output directory
  // instead.
  if (!options.format->picturesInFileDirectory && !work.entries().empty()) {
    std::fprintf(stderr, "sample_host: the engine left temporary files\n");
    failed = true;
  }

  // Picture formats write beside the output and leave the bound file empty.
  result.written = options.format->picturesInFileDirectory ? outputDirectory : options.output;
  // Only the pictures are kept; the bound output file is deleted.
  if (options.format->picturesInFileDirectory) unlink(options.output.c_str());
  return result;
}

// Integer arithmetic truncates: at 300 dpi, 4960 * 300 / 600 = 2480.
uint16_t SamplePageWidth(int32_t resolution) {
  return static_cast<uint16_t>(SAMPLE_PAGE_WIDTH * resolution / SAMPLE_RESOLUTION);
}

// At 300 dpi, 7016 * 300 / 600 = 3508.
uint16_t SamplePageHeight(int32_t resolution) {
  return static_cast<uint16_t>(SAMPLE_PAGE_HEIGHT * resolution / SAMPLE_RESOLUTION);
}

std::string SampleJob_ExecutableDirectory() {
  char path[PATH_MAX];
  // readlink does not terminate the text, so one byte is kept free for the terminator written
  // below.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string text(path);
  // Drops the last slash and the name after it: "/usr/bin/host" gives "/usr/bin".
  return text.substr(0, text.find_last_of('/'));
}
