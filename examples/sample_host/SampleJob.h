// A job of the sample host: the records a driver hands the engine for a
// 600 dpi job on A4 paper in one of the sample formats (or at another
// resolution, the same across and down the page or not), the pages started,
// drawn by the caller and shown, and the check that the engine gave back every
// descriptor and temporary file it took.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "examples/sample_host/SampleEngine.h"
#include "examples/sample_host/SampleFormats.h"

constexpr int32_t SAMPLE_RESOLUTION = 600;
constexpr uint16_t SAMPLE_PAGE_WIDTH = 4960;  // A4 at 600 dpi
constexpr uint16_t SAMPLE_PAGE_HEIGHT = 7016;
// Device pixels per point (1/72 inch).
constexpr float SAMPLE_POINTS_TO_PIXELS = SAMPLE_RESOLUTION / 72.0f;

struct SampleJobSettings {
  const SampleFormat* format = nullptr;
  std::string output;           // absolute path of the output file
  std::string resourceLibrary;  // path of the resource library
  int32_t pages = 0;
  // Dots per inch of the job across the page; the A4 page's width and the
  // device's widest line scale with it (4960 at 600).
  int32_t resolution = SAMPLE_RESOLUTION;
  // Dots per inch down the page, 0 for the same as across; the page's height
  // scales with it (7016 at 600). The engine takes the drawing in a square
  // space (its input resolutions must be equal): the host draws at the
  // resolution across the page, and the engine maps the drawing to the
  // output resolution of each axis.
  int32_t resolutionY = 0;
};

// The A4 page's width and height in pixels at a resolution.
uint16_t SamplePageWidth(int32_t resolution);
uint16_t SamplePageHeight(int32_t resolution);

struct SampleJobResult {
  int32_t pagesDone = 0;
  bool failed = false;
  std::string written;  // the output file, or the directory of the pictures
};

// Draws page number (0-based) on the open page.
typedef std::function<void(HB_Handle* handle, int32_t page)> SamplePageDrawer;

// Runs the job; failures are told on standard error.
SampleJobResult SampleJob_Run(const SampleEngine& engine, const SampleJobSettings& settings,
                              const SamplePageDrawer& draw);

// The directory of the running program.
std::string SampleJob_ExecutableDirectory();
