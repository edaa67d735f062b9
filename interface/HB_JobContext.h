// The job layer: between the exports and the two halves of the engine, the
// Imager job (drawing side) and the edge-sink manager (output side). Its record
// lives in the output pool and holds the output binding, the edge-sink
// specs and manager, the page output and plane streams, the colour
// parameter object, the resource library's entries and the geometry of the
// current page. Output binding and the job records: HB_JobOutput.h; page start
// and page geometry: HB_JobPage.h.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_SinkSpec.h"
#include "EdgeSink/src/ES_WriteCallback.h"
#include "interface/HB_Records.h"
#include "platform/PK_DynamicLibrary.h"

struct ES_Distributor;
struct ES_EdgeSink2Mgr;
struct ES_PageOutput;
struct ES_PlaneSet;
struct ES_PlaneStream;
struct HB_JobImagerLinks;
struct IMG_Job;
struct RND_CstParameter;
struct SIF_Services;

// Entries of the resource library, bound by name.
typedef void* (*HB_ResourceGetBuffer)(int32_t type, int32_t number);
typedef int32_t (*HB_ResourceGetNumber)(int32_t type, int32_t number);

constexpr int32_t HB_RENDER_PARAMETER_WORDS = 9;
// Plane files per round of the second-generation plane formatters.
constexpr int32_t HB_MAX_PLANES = 5;

struct HB_JobContext {
  SIF_Services* services;
  IMG_Job* imagerJob;  // NULL until HB_Job_SetImager
  ES_EdgeSink2Mgr* manager;
  HB_OutputRecord output;  // the binding in force; its handle is updated by the binding
  int32_t spoolBound;      // a spool plug-in was bound at initialisation
  int32_t fileBound;       // an output file was bound at initialisation
  int32_t perPage;         // nothing bound at initialisation: each page binds its own
  int32_t formatterId;
  ES_PlaneSet* planeWriteA;
  ES_PlaneSet* planeReadA;
  ES_PlaneSet* planeWriteB;
  ES_PlaneSet* planeReadB;
  int32_t planeZero;  // always 0
  ES_PageOutput* pageOutput;
  int32_t location[2];  // output handle (or -1), second handle
  int32_t chainSelector;
  int32_t pageKind;
  int32_t chainFlag;  // 1 selects the first descriptor and render parameter
  // Each: the renderer's pixel format, the page descriptor's pixel format, the
  // page descriptor's tag-mode word.
  int32_t rndParameter[2][HB_RENDER_PARAMETER_WORDS];
  uint16_t pageOrientation;  // resolved code of the current page, 1-4
  int32_t pageCounter;
  uint16_t orientationSetting;
  float pageWidth;  // the page's extents, unrotated, after the device clip
  float pageHeight;
  uint16_t outputResolutionX;  // a page start may change this pair
  uint16_t outputResolutionY;
  uint16_t inputResolutionX;
  uint16_t inputResolutionY;
  RND_CstParameter* colour;
  int32_t bitsPerComponent1;
  int32_t bitsPerComponent2;
  PK_LibraryHandle spoolModule;
  ES_WriteCallback writeCallback;
  int32_t trailerLength;
  uint8_t* trailer;  // in the output pool
  PK_LibraryHandle resourceModule;
  HB_ResourceGetBuffer resourceGetBuffer;
  HB_ResourceGetNumber resourceGetNumber;
  int32_t codecParameter;
  uint16_t boxPixelWidth;  // page width and height in pixels
  uint16_t boxPixelHeight;
  float boxLeft;
  float boxTop;
  float boxRight;
  float boxBottom;
  uint16_t deviceMaxWidth;
  uint16_t deviceMaxHeight;
  int32_t formatterId2;
  int32_t faxFlag;  // a filter id of the job is 0x3007
  uint16_t paperCode;

  // What the layer keeps besides.
  const HB_JobImagerLinks* imager;
  uint16_t jobResolutionX;  // the output pair given at initialisation: every page
  uint16_t jobResolutionY;  // starts from it
  int32_t pageFileOpen;     // this page opened the per-page output file
  ES_SinkSpec primarySpec;
  ES_SinkSpec secondarySpec;
  // The plane streams of the sets, [round A/B][write/read][plane], NULL where none.
  ES_PlaneStream* planeStreams[2][2][HB_MAX_PLANES];
  HB_PageDescriptor pageRecord;      // the Imager's record of the current page
  HB_PageParameters pageParameters;  // the edge sinks' record of the current page
};

// Builds the context over the output services from the caller's records; NULL
// when a record is missing or any step fails, with everything it built or bound
// undone (the services stay the caller's).
HB_JobContext* HB_Job_Create(SIF_Services* services, const HB_InitParameters* init,
                             const void* output, const void* job, const void* colour,
                             void* reserved, const void* resource);
// Ends the binding and destroys everything of the context, the output services
// included. 0.
int32_t HB_Job_Finalize(HB_JobContext* context);

// 0, or -1 when job is NULL (stored in either case).
int32_t HB_Job_SetImager(HB_JobContext* context, IMG_Job* job);
ES_Distributor* HB_Job_GetEdgeSinkSet(HB_JobContext* context);
RND_CstParameter* HB_Job_GetCstParameter(HB_JobContext* context);

// Job and page control: 0, -1, or a passed-on edge-sink code.
int32_t HB_Job_StartJob(HB_JobContext* context, int32_t patternMode);
int32_t HB_Job_EndJob(HB_JobContext* context);
int32_t HB_Job_EndPage(HB_JobContext* context, int32_t value);
int32_t HB_Job_ShowPage(HB_JobContext* context);
int32_t HB_Job_SetAxis(HB_JobContext* context, float a, float b, float c, float d, float e,
                       float f);
int32_t HB_Job_SetColorParameter(HB_JobContext* context, const void* colour);
int32_t HB_Job_SendJobHeader(HB_JobContext* context, const void* record);
int32_t HB_Job_SendJobTrailer(HB_JobContext* context, const void* record);

// The engine's copy of a colour block (HB_COLOR_PARAMETERS_BYTES) into copy; 0,
// or -1 for a render pixel-format type it does not know (copy then partly set).
int32_t HB_Job_BuildColorParameters(const void* colour, uint8_t* copy,
                                    const HB_JobContext* context);

// The device filters' tables: a table of the resource library, or the number
// itself for other filter types; 0 for a NULL context.
intptr_t HB_Job_GetFilterResource(int32_t number, HB_JobContext* context, int32_t filterType);

// Fills the zero area sizes of a copy of the init parameters with the defaults
// (24 MiB display list, 8 MiB output, 8 MiB raster).
void HB_Job_ApplyMemoryDefaults(HB_InitParameters* parameters);
