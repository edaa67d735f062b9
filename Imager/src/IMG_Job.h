// The Imager job: the drawing side of one engine instance, laid at the start of
// the display-list area; the imaging-layer services follow it directly.
#pragma once

#include <cstdint>

struct HB_Services;
struct PM_PageManager;
struct RND_Renderer;
struct FNT_Services;
struct ES_Distributor;
struct IMG_PageManagerInterface;
struct IMG_CommandProcessor;
struct IMG_Job;
struct IMG_LogStream;

constexpr int32_t IMG_MAX_SAVE_LEVEL = 31;

// Handed to every Imager object.
struct IMG_JobContext {
  HB_Services* services;
  PM_PageManager* pageManager;
  RND_Renderer* renderer;
  IMG_LogStream* log;
  FNT_Services* fontServices;
  ES_Distributor* edgeSinkSet;
  IMG_Job* job;
};

struct IMG_Job {
  HB_Services* services;
  IMG_JobContext context;
  IMG_PageManagerInterface* pageManagerInterface;
  IMG_CommandProcessor* processor;  // the open page's processor; NULL between pages
  uint16_t outputResolutionX;
  uint16_t outputResolutionY;
  uint16_t inputResolutionX;
  uint16_t inputResolutionY;
  uint16_t imageResolutionY;
  uint16_t imageResolutionX;
  uint16_t deviceMaxWidth;
  uint16_t deviceMaxHeight;
  uint16_t patternResolution;
  int32_t patternMode;
  uint8_t imageSmoothingFlagA;
  int32_t imageSmoothingStrengthA;
  uint8_t imageSmoothingFlagB;
  int32_t imageSmoothingStrengthB;
  uint8_t maskSmoothingFlagA;
  int32_t maskSmoothingStrengthA;
  uint8_t maskSmoothingFlagB;
  int32_t maskSmoothingStrengthB;
  int32_t pageCounter;
  int32_t currentSaveLevel;
};

// Bytes the record takes at the start of the display-list area, rounded to the
// pools' unit so that the services record behind it is aligned.
constexpr uint32_t IMG_JOB_RECORD_BYTES = (sizeof(IMG_Job) + 7) / 8 * 8;
