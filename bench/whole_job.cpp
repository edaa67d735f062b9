// Whole jobs: one page description, emitted both as the engine's HB_ calls (a
// host process that loads the engine by path, as the sample host does) and as
// a PostScript page of the same size, printed as a 10-page 600 dpi job into
// 24-bit uncompressed BMP pictures by the engine and by Ghostscript
// (-sDEVICE=bmp16m), each as a child process in the same run; the engine's PDF
// path beside them. Reported: pages per second of wall time and the child's
// peak resident set (wait4).
//
// The program is also its own engine child: whole_job --engine-child FORMAT
// OUTPUT PAGES.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "examples/sample_host/SampleEngine.h"
#include "examples/sample_host/SampleFormats.h"
#include "examples/sample_host/SampleJob.h"

namespace {

constexpr int32_t PAGES = 10;
constexpr float PAGE_WIDTH_POINTS = SAMPLE_PAGE_WIDTH / SAMPLE_POINTS_TO_PIXELS;
constexpr float PAGE_HEIGHT_POINTS = SAMPLE_PAGE_HEIGHT / SAMPLE_POINTS_TO_PIXELS;

// The page description, in points from the top left, y down.
struct Shape {
  enum Kind { RECTANGLE, DISC, STAR } kind;
  float x, y, size;
  uint8_t r, g, b;
};

std::vector<Shape> pageDescription() {
  std::vector<Shape> shapes;
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  for (int32_t i = 0; i < 400; ++i) {
    const Shape::Kind kind =
        i % 10 == 0 ? Shape::STAR : (i % 3 == 0 ? Shape::DISC : Shape::RECTANGLE);
    const float x = 30.0f + static_cast<float>(next() % 500);
    const float y = 30.0f + static_cast<float>(next() % 760);
    const float size = 8.0f + static_cast<float>(next() % 60);
    shapes.push_back({kind, x, y, size, static_cast<uint8_t>(next()), static_cast<uint8_t>(next()),
                      static_cast<uint8_t>(next())});
  }
  return shapes;
}

// The five corners of a star around (x, y), every second one joined.
std::vector<float> starPoints(const Shape& s) {
  std::vector<float> points;
  for (int32_t i = 0; i < 5; ++i) {
    const double angle = -M_PI / 2 + 2 * M_PI * ((i * 2) % 5) / 5.0;
    points.push_back(s.x + s.size * static_cast<float>(std::cos(angle)));
    points.push_back(s.y + s.size * static_cast<float>(std::sin(angle)));
  }
  return points;
}

void drawPage(const SampleEngine& e, HB_Handle* h, const std::vector<Shape>& shapes) {
  const float scale = SAMPLE_POINTS_TO_PIXELS;
  e.HB_SetAxis(h, scale, 0, 0, scale, 0, 0);
  e.HB_SetDrawMode(h, 2);  // fill
  e.HB_SetFillMode(h, 2);  // non-zero
  for (const Shape& s : shapes) {
    const uint8_t rgb[3] = {s.r, s.g, s.b};
    e.HB_SetSolidColor(h, 2, 4, rgb);
    if (s.kind == Shape::RECTANGLE) {
      e.HB_DrawRectangle(h, s.x, s.y, s.x + s.size, s.y + s.size * 0.6f, 1);
    } else if (s.kind == Shape::DISC) {
      e.HB_DrawCirclePie(h, s.x, s.y, s.size / 2, 0, 360);
    } else {
      const std::vector<float> p = starPoints(s);
      e.HB_InitPath(h);
      e.HB_MovePoint(h, p[0], p[1]);
      e.HB_AddLinePath(h, 4, p.data() + 2);
      e.HB_ClosePath(h);
      e.HB_DrawPath(h);
    }
  }
}

std::string postScriptPage(const std::vector<Shape>& shapes) {
  std::string ps;
  char line[256];
  // y down in points from the top left, as the HB_ calls draw.
  std::snprintf(line, sizeof(line), "0 %.4f translate 1 -1 scale\n", PAGE_HEIGHT_POINTS);
  ps += line;
  for (const Shape& s : shapes) {
    std::snprintf(line, sizeof(line), "%.6f %.6f %.6f setrgbcolor\n", s.r / 255.0, s.g / 255.0,
                  s.b / 255.0);
    ps += line;
    if (s.kind == Shape::RECTANGLE) {
      std::snprintf(line, sizeof(line), "%.3f %.3f %.3f %.3f rectfill\n", s.x, s.y, s.size,
                    s.size * 0.6f);
    } else if (s.kind == Shape::DISC) {
      std::snprintf(line, sizeof(line), "newpath %.3f %.3f %.3f 0 360 arc fill\n", s.x, s.y,
                    s.size / 2);
    } else {
      const std::vector<float> p = starPoints(s);
      std::snprintf(line, sizeof(line),
                    "newpath %.3f %.3f moveto %.3f %.3f lineto %.3f %.3f lineto %.3f %.3f lineto "
                    "%.3f %.3f lineto closepath fill\n",
                    p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
    }
    ps += line;
  }
  return ps;
}

std::string selfPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  return path;
}

std::string buildDirectory() {
  const std::string self = selfPath();
  const std::string benchDir = self.substr(0, self.find_last_of('/'));
  return benchDir.substr(0, benchDir.find_last_of('/'));
}

// Runs a child to its end: wall seconds, peak resident kilobytes, success.
struct ChildRun {
  double seconds = 0;
  long peakKilobytes = 0;
  bool ok = false;
};

ChildRun runChild(const std::vector<std::string>& argv) {
  ChildRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The children's reports are not the benchmark's.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKilobytes = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/whole_job.XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = std::string(pattern) + "/";
  }
  ~ScratchDirectory() {
    if (!path_.empty()) std::system(("rm -rf " + path_).c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void report(benchmark::State& state, const ChildRun& run) {
  if (!run.ok) {
    state.SkipWithError("the child failed");
    return;
  }
  state.SetIterationTime(run.seconds);
  state.counters["pages_per_s"] = PAGES / run.seconds;
  state.counters["peak_RSS_MiB"] = static_cast<double>(run.peakKilobytes) / 1024.0;
}

void engineJob(benchmark::State& state, const char* format) {
  ScratchDirectory dir;
  for (auto _ : state) {
    const ChildRun run = runChild(
        {selfPath(), "--engine-child", format, dir.path() + "job.out", std::to_string(PAGES)});
    report(state, run);
    std::system(("rm -f " + dir.path() + "*").c_str());
  }
}

void BM_EngineBmp(benchmark::State& state) { engineJob(state, "bmp"); }
void BM_EnginePdf(benchmark::State& state) { engineJob(state, "pdf"); }

void BM_GhostscriptBmp(benchmark::State& state) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) {
    state.SkipWithError("gs missing (scripts/setup)");
    return;
  }
  ScratchDirectory dir;
  const std::string page = postScriptPage(pageDescription());
  std::string ps = "%!PS\n";
  char size[128];
  std::snprintf(size, sizeof(size), "<< /PageSize [%.4f %.4f] >> setpagedevice\n",
                PAGE_WIDTH_POINTS, PAGE_HEIGHT_POINTS);
  ps += size;
  for (int32_t i = 0; i < PAGES; ++i) ps += "gsave\n" + page + "grestore showpage\n";
  const std::string psFile = dir.path() + "job.ps";
  if (FILE* f = std::fopen(psFile.c_str(), "w")) {
    std::fwrite(ps.data(), 1, ps.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    const ChildRun run = runChild(
        {"/bin/sh", "-c",
         "exec gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=bmp16m -sOutputFile=" + dir.path() +
             "gs_%03d.bmp " + psFile});
    report(state, run);
    std::system(("rm -f " + dir.path() + "gs_*.bmp").c_str());
  }
}

BENCHMARK(BM_EngineBmp)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GhostscriptBmp)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginePdf)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

int engineChild(const char* formatName, const char* output, int32_t pages) {
  SampleEngine engine(buildDirectory() + "/libpagekern.so");
  if (!engine.loaded()) {
    std::fprintf(stderr, "whole_job: %s\n", engine.error().c_str());
    return 1;
  }
  SampleJobSettings settings;
  settings.format = SampleFormat_Find(formatName);
  if (settings.format == nullptr) return 1;
  settings.output = output;
  settings.resourceLibrary = buildDirectory() + "/examples/libsample_resource.so";
  settings.pages = pages;
  const std::vector<Shape> shapes = pageDescription();
  const SampleJobResult result = SampleJob_Run(
      engine, settings, [&](HB_Handle* handle, int32_t) { drawPage(engine, handle, shapes); });
  return result.failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--engine-child") == 0)
    return engineChild(argv[2], argv[3], std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
