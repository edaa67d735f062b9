// Whole jobs as a user compares them: the same page printed by the engine (a
// host process that loads the engine by path, as the sample host does) and by
// Ghostscript rendering the page's PostScript twin at 600 dpi into full-colour
// raster rows (-sDEVICE=bmp16m -sOutputFile=/dev/null; its nullpage device
// does not rasterise), each job a child process of its own.
//
// Two pages, each drawn through the HB_ calls and written as PostScript by
// this program:
// - office: 400 rectangles, discs and stars in points;
// - busy: the busy vector page of bench/renderer_pages.cpp with the same
//   seeded geometry in device pixels: 6000 quads (its trapezoids) and 20000
//   small quads (the outlines of its glyph-like span lists) filled as paths,
//   4000 hairlines (its one-pixel edges) stroked as lines.
//
// Every job runs once with 1 page and once with JOB_PAGES pages of the same
// page, so that the difference is the cost of a page beyond start-up. Figures
// per iteration: CPU seconds of each child (user + system from wait4), wall
// seconds and the peak resident set of the long job. Outputs go to /dev/shm
// when it exists, so that the disk does not decide the figures. The manual
// time of an iteration is the CPU time per page beyond start-up; each
// benchmark is repeated and the medians close the report, with the engine's
// share of Ghostscript's time.
//
// The program is also its own engine child and PostScript writer:
//   whole_job --engine-child FORMAT OUTPUT PAGES [office|busy]
//   whole_job --postscript office|busy PAGES     (the twin on standard output)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "examples/sample_host/SampleEngine.h"
#include "examples/sample_host/SampleFormats.h"
#include "examples/sample_host/SampleJob.h"

namespace {

constexpr int32_t JOB_PAGES = 21;
constexpr int32_t REPETITIONS = 5;
constexpr float PAGE_WIDTH_POINTS = SAMPLE_PAGE_WIDTH / SAMPLE_POINTS_TO_PIXELS;
constexpr float PAGE_HEIGHT_POINTS = SAMPLE_PAGE_HEIGHT / SAMPLE_POINTS_TO_PIXELS;

enum PageKind { OFFICE = 0, BUSY = 1 };
const char* const PAGE_NAMES[2] = {"office", "busy"};

// ---------------------------------------------------------------------------
// The office page, in points from the top left, y down.

struct Shape {
  enum Kind { RECTANGLE, DISC, STAR } kind;
  float x, y, size;
  uint8_t r, g, b;
};

std::vector<Shape> officeShapes() {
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

void drawOffice(const SampleEngine& e, HB_Handle* h, const std::vector<Shape>& shapes) {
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

std::string officePostScript(const std::vector<Shape>& shapes) {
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

// ---------------------------------------------------------------------------
// The busy page, in device pixels from the top left, y down: the geometry of
// addVector() in bench/renderer_pages.cpp, drawn from the same random numbers
// in the same order.

struct BusyFigure {
  enum Kind { QUAD, HAIRLINE } kind;
  float x[4], y[4];  // a quad's corners in order; a hairline's two ends
  uint8_t r, g, b;
};

constexpr int32_t BUSY_WIDTH = SAMPLE_PAGE_WIDTH;
constexpr int32_t BUSY_HEIGHT = SAMPLE_PAGE_HEIGHT;

BusyFigure coloured(BusyFigure f, uint32_t colour) {
  f.r = static_cast<uint8_t>(colour);
  f.g = static_cast<uint8_t>(colour >> 8);
  f.b = static_cast<uint8_t>(colour >> 16);
  return f;
}

std::vector<BusyFigure> busyFigures() {
  std::mt19937 random(2);
  auto colourOf = [&random]() { return (random() & 0x00FFFFFF) | 12u << 24; };
  std::vector<BusyFigure> figures;
  for (int i = 0; i < 6000; ++i) {  // trapezoids: quads from line y to line y + h
    int32_t h = 4 + static_cast<int32_t>(random() % 200);
    int32_t y = static_cast<int32_t>(random() % (BUSY_HEIGHT - h));
    int32_t l = static_cast<int32_t>(random() % (BUSY_WIDTH - 600)) << 16;
    int32_t r = l + (static_cast<int32_t>(20 + random() % 300) << 16);
    int32_t dl = static_cast<int32_t>(random() % 0x20000) - 0x10000;
    int32_t dr = static_cast<int32_t>(random() % 0x20000) - 0x10000;
    const float top = static_cast<float>(y), bottom = static_cast<float>(y + h);
    const float left = l / 65536.0f, right = r / 65536.0f;
    const float leftStep = dl / 65536.0f, rightStep = dr / 65536.0f;
    BusyFigure f{BusyFigure::QUAD,
                 {left, right, right + rightStep * h, left + leftStep * h},
                 {top, top, bottom, bottom},
                 0, 0, 0};
    figures.push_back(coloured(f, colourOf()));
  }
  for (int i = 0; i < 4000; ++i) {  // one-pixel edges: hairlines over h lines
    int32_t h = 10 + static_cast<int32_t>(random() % 400);
    int32_t y = static_cast<int32_t>(random() % (BUSY_HEIGHT - h));
    int32_t x = static_cast<int32_t>(1000 + random() % (BUSY_WIDTH - 2000)) << 16;
    int32_t dx = static_cast<int32_t>(random() % 0x40000) - 0x20000;
    const float x0 = x / 65536.0f;
    BusyFigure f{BusyFigure::HAIRLINE,
                 {x0, x0 + dx / 65536.0f * (h - 1), 0, 0},
                 {static_cast<float>(y), static_cast<float>(y + h - 1), 0, 0},
                 0, 0, 0};
    figures.push_back(coloured(f, colourOf()));
  }
  for (int i = 0; i < 20000; ++i) {  // glyph-like span lists: small quads over their lines
    int32_t x = static_cast<int32_t>(random() % (BUSY_WIDTH - 40));
    int32_t y = static_cast<int32_t>(random() % (BUSY_HEIGHT - 40));
    // The span list's codes: on each of 30 lines a run of width 1-7 moved by
    // dx -4..3, sometimes a second run of width 2 on the same line; each code
    // moves the run before it. The quad's foot spans the last line's runs.
    int32_t x0 = x, x1 = x + 3, footLeft = x, footRight = x + 3;
    for (int line = 0; line < 30; ++line) {
      uint8_t code = static_cast<uint8_t>(16 * (1 + random() % 7) + 8 + random() % 8);
      x0 += (code & 7) - 4;
      x1 = x0 + (code >> 4) - 1;
      footLeft = x0;
      footRight = x1;
      if (random() % 3 == 0) {
        code = static_cast<uint8_t>(16 * 2 + random() % 8);
        x0 += (code & 7) - 4;
        x1 = x0 + (code >> 4) - 1;
        footLeft = std::min(footLeft, x0);
        footRight = std::max(footRight, x1);
      }
    }
    const float top = static_cast<float>(y), bottom = static_cast<float>(y + 31);
    BusyFigure f{BusyFigure::QUAD,
                 {static_cast<float>(x), static_cast<float>(x + 4),
                  static_cast<float>(footRight + 1), static_cast<float>(footLeft)},
                 {top, top, bottom, bottom},
                 0, 0, 0};
    figures.push_back(coloured(f, colourOf()));
  }
  return figures;
}

void drawBusy(const SampleEngine& e, HB_Handle* h, const std::vector<BusyFigure>& figures) {
  e.HB_SetAxis(h, 1, 0, 0, 1, 0, 0);  // device pixels
  e.HB_SetFillMode(h, 2);             // non-zero
  e.HB_SetLineWidth(h, 0);            // hairlines
  int32_t mode = 0;
  for (const BusyFigure& f : figures) {
    const uint8_t rgb[3] = {f.r, f.g, f.b};
    const int32_t wanted = f.kind == BusyFigure::QUAD ? 2 : 1;  // fill, stroke
    if (wanted != mode) {
      e.HB_SetDrawMode(h, wanted);
      mode = wanted;
    }
    e.HB_SetSolidColor(h, wanted, 4, rgb);
    if (f.kind == BusyFigure::QUAD) {
      const float rest[6] = {f.x[1], f.y[1], f.x[2], f.y[2], f.x[3], f.y[3]};
      e.HB_InitPath(h);
      e.HB_MovePoint(h, f.x[0], f.y[0]);
      e.HB_AddLinePath(h, 3, rest);
      e.HB_ClosePath(h);
      e.HB_DrawPath(h);
    } else {
      const int16_t ends[4] = {static_cast<int16_t>(std::lround(f.x[0])),
                               static_cast<int16_t>(std::lround(f.y[0])),
                               static_cast<int16_t>(std::lround(f.x[1])),
                               static_cast<int16_t>(std::lround(f.y[1]))};
      e.HB_DrawLine(h, 1, ends);
    }
  }
}

std::string busyPostScript(const std::vector<BusyFigure>& figures) {
  std::string ps;
  char line[256];
  // y down in device pixels from the top left: 72/600 points a pixel.
  std::snprintf(line, sizeof(line), "0 %.4f translate %.6f %.6f scale 0 setlinewidth\n",
                PAGE_HEIGHT_POINTS, 1 / SAMPLE_POINTS_TO_PIXELS, -1 / SAMPLE_POINTS_TO_PIXELS);
  ps += line;
  for (const BusyFigure& f : figures) {
    if (f.kind == BusyFigure::QUAD) {
      std::snprintf(line, sizeof(line), "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.4f %.4f %.4f Q\n",
                    f.x[3], f.y[3], f.x[2], f.y[2], f.x[1], f.y[1], f.x[0], f.y[0], f.r / 255.0,
                    f.g / 255.0, f.b / 255.0);
    } else {
      std::snprintf(line, sizeof(line), "%ld %ld %ld %ld %.4f %.4f %.4f L\n", std::lround(f.x[1]),
                    std::lround(f.y[1]), std::lround(f.x[0]), std::lround(f.y[0]), f.r / 255.0,
                    f.g / 255.0, f.b / 255.0);
    }
    ps += line;
  }
  return ps;
}

// The twin of `pages` pages of a kind: a complete PostScript document.
std::string postScriptJob(PageKind kind, int32_t pages) {
  std::string ps = "%!PS\n";
  char text[160];
  std::snprintf(text, sizeof(text), "<< /PageSize [%.4f %.4f] >> setpagedevice\n",
                PAGE_WIDTH_POINTS, PAGE_HEIGHT_POINTS);
  ps += text;
  ps += "/Q { setrgbcolor newpath moveto lineto lineto lineto closepath fill } bind def\n";
  ps += "/L { setrgbcolor newpath moveto lineto stroke } bind def\n";
  const std::string page =
      kind == OFFICE ? officePostScript(officeShapes()) : busyPostScript(busyFigures());
  for (int32_t i = 0; i < pages; ++i) ps += "gsave\n" + page + "grestore showpage\n";
  return ps;
}

// ---------------------------------------------------------------------------
// Children.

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

struct ChildRun {
  double wallSeconds = 0;
  double cpuSeconds = 0;  // user + system
  long peakKilobytes = 0;
  bool ok = false;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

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
  run.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.peakKilobytes = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// A directory of the run's own under /dev/shm (else /tmp), removed at the end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    struct stat info {};
    const bool shm = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) &&
                     access("/dev/shm", W_OK) == 0;
    std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/whole_job.XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
  }
  ~ScratchDirectory() {
    if (!path_.empty()) std::system(("rm -rf " + path_).c_str());
  }
  const std::string& path() const { return path_; }
  void empty() const { std::system(("rm -f " + path_ + "*").c_str()); }

 private:
  std::string path_;
};

// Per-page figures of each benchmark, for the closing medians.
std::map<std::string, std::vector<double>>& perPageCpu() {
  static std::map<std::string, std::vector<double>> figures;
  return figures;
}

// Runs the job of 1 page and of JOB_PAGES pages through `job`(pages) and
// reports the cost of a page beyond start-up.
template <typename Job>
void measurePages(benchmark::State& state, const std::string& name, Job job) {
  for (auto _ : state) {
    const ChildRun one = job(1);
    const ChildRun many = job(JOB_PAGES);
    if (!one.ok || !many.ok) {
      state.SkipWithError("the child failed");
      return;
    }
    const double cpu = (many.cpuSeconds - one.cpuSeconds) / (JOB_PAGES - 1);
    const double wall = (many.wallSeconds - one.wallSeconds) / (JOB_PAGES - 1);
    state.SetIterationTime(std::max(cpu, 1e-9));
    state.counters["cpu_ms_per_page"] = cpu * 1e3;
    state.counters["wall_ms_per_page"] = wall * 1e3;
    state.counters["startup_cpu_ms"] = (one.cpuSeconds - cpu) * 1e3;
    state.counters["peak_RSS_MiB"] = static_cast<double>(many.peakKilobytes) / 1024.0;
    perPageCpu()[name].push_back(cpu * 1e3);
  }
}

void engineJob(benchmark::State& state, const char* format, PageKind kind) {
  ScratchDirectory dir;
  const std::string name = std::string("engine ") + format + " " + PAGE_NAMES[kind];
  measurePages(state, name, [&](int32_t pages) {
    const ChildRun run = runChild({selfPath(), "--engine-child", format, dir.path() + "job.out",
                                   std::to_string(pages), PAGE_NAMES[kind]});
    dir.empty();
    return run;
  });
}

void ghostscriptJob(benchmark::State& state, PageKind kind) {
  if (std::system("command -v gs >/dev/null 2>&1") != 0) {
    state.SkipWithError("gs missing (scripts/setup)");
    return;
  }
  ScratchDirectory dir;
  std::string files[2];
  for (int32_t pages : {1, JOB_PAGES}) {
    std::string& file = files[pages == 1 ? 0 : 1];
    file = dir.path() + "job" + std::to_string(pages) + ".ps";
    const std::string ps = postScriptJob(kind, pages);
    if (FILE* f = std::fopen(file.c_str(), "w")) {
      std::fwrite(ps.data(), 1, ps.size(), f);
      std::fclose(f);
    }
  }
  const std::string name = std::string("gs bmp16m ") + PAGE_NAMES[kind];
  measurePages(state, name, [&](int32_t pages) {
    return runChild({"/bin/sh", "-c",
                     "exec gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=bmp16m "
                     "-sOutputFile=/dev/null " +
                         files[pages == 1 ? 0 : 1]});
  });
}

void BM_EngineVolmira_Office(benchmark::State& state) { engineJob(state, "volmira", OFFICE); }
void BM_EngineOmba_Office(benchmark::State& state) { engineJob(state, "omba", OFFICE); }
void BM_EnginePdf_Office(benchmark::State& state) { engineJob(state, "pdf", OFFICE); }
void BM_Ghostscript_Office(benchmark::State& state) { ghostscriptJob(state, OFFICE); }
void BM_EngineVolmira_Busy(benchmark::State& state) { engineJob(state, "volmira", BUSY); }
void BM_EngineOmba_Busy(benchmark::State& state) { engineJob(state, "omba", BUSY); }
void BM_Ghostscript_Busy(benchmark::State& state) { ghostscriptJob(state, BUSY); }

#define WHOLE_JOB(name)             \
  BENCHMARK(name)                   \
      ->UseManualTime()             \
      ->Iterations(1)               \
      ->Repetitions(REPETITIONS)    \
      ->ReportAggregatesOnly(true)  \
      ->Unit(benchmark::kMillisecond)
WHOLE_JOB(BM_EngineVolmira_Office);
WHOLE_JOB(BM_EngineOmba_Office);
WHOLE_JOB(BM_EnginePdf_Office);
WHOLE_JOB(BM_Ghostscript_Office);
WHOLE_JOB(BM_EngineVolmira_Busy);
WHOLE_JOB(BM_EngineOmba_Busy);
WHOLE_JOB(BM_Ghostscript_Busy);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The medians of the run, and each engine job's share of Ghostscript's time on
// the same page.
void closingTable() {
  const auto& figures = perPageCpu();
  if (figures.empty()) return;
  std::printf("\nCPU per page beyond start-up, median of %d runs (%d-page and 1-page jobs):\n",
              REPETITIONS, JOB_PAGES);
  for (const auto& [name, values] : figures) {
    std::printf("  %-24s %9.2f ms", name.c_str(), median(values));
    for (const char* page : PAGE_NAMES) {
      const std::string suffix = std::string(" ") + page;
      const auto gs = figures.find("gs bmp16m" + suffix);
      if (name.rfind("engine ", 0) == 0 && name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          gs != figures.end() && median(gs->second) > 0)
        std::printf("   (%.3f of Ghostscript's)", median(values) / median(gs->second));
    }
    std::printf("\n");
  }
}

int engineChild(const char* formatName, const char* output, int32_t pages, PageKind kind) {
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
  SampleJobResult result;
  if (kind == OFFICE) {
    const std::vector<Shape> shapes = officeShapes();
    result = SampleJob_Run(engine, settings,
                           [&](HB_Handle* handle, int32_t) { drawOffice(engine, handle, shapes); });
  } else {
    const std::vector<BusyFigure> figures = busyFigures();
    result = SampleJob_Run(engine, settings,
                           [&](HB_Handle* handle, int32_t) { drawBusy(engine, handle, figures); });
  }
  return result.failed ? 1 : 0;
}

// The page kind named by text; -1 for another name.
int pageKindOf(const char* text) {
  for (int kind : {OFFICE, BUSY})
    if (std::strcmp(text, PAGE_NAMES[kind]) == 0) return kind;
  return -1;
}

int usage() {
  std::fprintf(stderr,
               "usage: whole_job [benchmark flags]\n"
               "       whole_job --engine-child FORMAT OUTPUT PAGES [office|busy]\n"
               "       whole_job --postscript office|busy PAGES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--engine-child") == 0) {
    if (argc != 5 && argc != 6) return usage();
    const int kind = argc == 6 ? pageKindOf(argv[5]) : OFFICE;
    if (kind < 0) return usage();
    return engineChild(argv[2], argv[3], std::atoi(argv[4]), static_cast<PageKind>(kind));
  }
  if (argc >= 2 && std::strcmp(argv[1], "--postscript") == 0) {
    const int kind = argc == 4 ? pageKindOf(argv[2]) : -1;
    if (kind < 0 || std::atoi(argv[3]) < 1) return usage();
    const std::string ps = postScriptJob(static_cast<PageKind>(kind), std::atoi(argv[3]));
    return std::fwrite(ps.data(), 1, ps.size(), stdout) == ps.size() ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  closingTable();
  return 0;
}
