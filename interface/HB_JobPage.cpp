/*
 * Starts a page by copying the caller's descriptor and parameter record, then deriving the chain
 * flag, the page resolutions, the orientation, the turned and aligned raster size clamped to the
 * device limit, the printable box and the depth bytes, and storing the finished records in the
 * context. With per-page output the output is bound first; the records then go to the Imager job's
 * StartPage and to the edge-sink manager, and the page output is closed if either refuses.
 * Resolving the orientation can call the fax width choice, which reads the paper code, resolutions
 * and page extents, so those are stored before it runs.
 */
#include "interface/HB_JobPage.h"

#include <cstring>

#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "Imager/src/IMG_Job.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_JobImagerLinks.h"
#include "interface/HB_JobOutput.h"

namespace {

using Extended = long double;

constexpr uint16_t FAX_RESOLUTION = 100;
constexpr int32_t FORMATTER_ROTATING = 10;
constexpr int32_t FORMATTER_ALIGN_32 = 0x6201;
constexpr int32_t FAX_TABLE = 108;
constexpr int32_t FAX_AUTOMATIC = 255;
// The table has an entry per paper code 0-255 (the device streams carry the
// code in one byte, 255 being the custom size).
constexpr uint16_t FAX_LAST_PAPER = 255;
constexpr int32_t FAX_REFERENCE_RESOLUTION = 200;

// Steps the cycle 1→2→3→4→1; applied twice it gives the opposite code, e.g. 3 becomes 1.
uint16_t quarterTurn(uint16_t code) { return code == 4 ? 1 : static_cast<uint16_t>(code + 1); }

// Codes 2 and 4 (90 and 270 degrees) exchange the raster's width and height.
bool quarterTurned(uint16_t code) { return code == 2 || code == 4; }

// Computed in long double so value*numerator is not rounded to float first; e.g. 1000 scaled by
// 200/100 gives 2000.
float scaled(float value, int32_t numerator, int32_t denominator) {
  return static_cast<float>(Extended(value) * numerator / denominator);
}

bool pageOpen(const HB_JobContext* context) {
  return context->imagerJob != nullptr && context->imagerJob->processor != nullptr;
}

// The bits per component of the page descriptor the chain flag selects.
int32_t selectedBits(const HB_JobContext* context) {
  return context->chainFlag == 1 ? context->bitsPerComponent1 : context->bitsPerComponent2;
}

}  // namespace

int32_t HB_Job_StartPage(HB_JobContext* context, const void* descriptor, const void* outputRecord,
                         const void* parameters) {
  if (context == nullptr || descriptor == nullptr || parameters == nullptr) return -1;
  // A second page start is refused before its geometry or binding touch anything.
  if (pageOpen(context)) return -1;
  HB_PageDescriptor caller;
  // The copy lets width, height and kind be changed without touching the caller's memory.
  std::memcpy(&caller, descriptor, sizeof(caller));
  if (caller.orientation < 1 || caller.orientation > 4) return -1;
  HB_PageParameters record = {};
  // Only the caller's 48 bytes are copied, so the zero fill leaves bytes 48-51 zero; word 0 is
  // then replaced by the record's own size, 52.
  std::memcpy(&record, parameters, HB_PAGE_PARAMETERS_CALLER_BYTES);
  record.length = sizeof(HB_PageParameters);

  // Kind and chain flag, extents, paper code.
  context->pageKind = caller.kind;
  // Selector 0 picks the chain by page kind (kind 1 gives flag 1); selector 1 always gives flag 1,
  // any other value flag 0.
  if (context->chainSelector == 0)
    context->chainFlag = caller.kind == 1 ? 1 : 0;
  else
    context->chainFlag = context->chainSelector == 1 ? 1 : 0;
  context->pageWidth = caller.pageWidth;
  context->pageHeight = caller.pageHeight;
  context->paperCode = record.paperCode;

  // Every page starts from the job's resolutions; a fax X of 100 swaps to (Y, 100).
  context->outputResolutionX = context->jobResolutionX;
  context->outputResolutionY = context->jobResolutionY;
  if (context->outputResolutionX == FAX_RESOLUTION) {
    context->outputResolutionX = context->outputResolutionY;
    context->outputResolutionY = FAX_RESOLUTION;
  }

  const uint16_t orientation = HB_Job_ResolvePageOrientation(caller.orientation, &record, context);
  context->pageOrientation = orientation;

  // Sizes in 32 bits until the device limit.
  int64_t width = caller.width;
  int64_t height = caller.height;
  float floatWidth = caller.pageWidth;
  float floatHeight = caller.pageHeight;
  if (quarterTurned(orientation)) {
    const int32_t x = context->outputResolutionX;
    const int32_t y = context->outputResolutionY;
    // Fax with unequal resolutions swaps them and rescales the sizes; e.g. x 200, y 100, width
    // 1728, height 1000 gives width 1000*200/100 = 2000, height 1728*100/200 = 864, resolutions
    // 100 x 200.
    if (context->faxFlag != 0 && x != y) {
      context->outputResolutionX = static_cast<uint16_t>(y);
      context->outputResolutionY = static_cast<uint16_t>(x);
      const int64_t turnedWidth = height * x / y;
      const int64_t turnedHeight = width * y / x;
      width = turnedWidth;
      height = turnedHeight;
      floatWidth = scaled(floatWidth, y, x);
      floatHeight = scaled(floatHeight, x, y);
      record.printableWidth = scaled(record.printableWidth, y, x);
      record.printableHeight = scaled(record.printableHeight, x, y);
    } else {
      const int64_t turnedWidth = height;
      height = width;
      width = turnedWidth;
    }
    // The float extents are swapped in both branches, after any fax rescale.
    const float turnedFloat = floatHeight;
    floatHeight = floatWidth;
    floatWidth = turnedFloat;
  }

  // Non-fax widths round up to a multiple of 8, or for a 1-bit chain 32 (formatters 10 and 0x6201)
  // or 64; e.g. 1001 at 64 becomes 1024.
  if (context->faxFlag == 0) {
    int64_t alignment = 8;
    if (selectedBits(context) == 1)
      alignment =
          context->formatterId == FORMATTER_ROTATING || context->formatterId == FORMATTER_ALIGN_32
              ? 32
              : 64;
    width = (width + alignment - 1) / alignment * alignment;
  }

  // The float extent drops by the same pixel excess; e.g. width 5000, limit 4800, float 4990.5
  // gives 4790.5.
  if (width > context->deviceMaxWidth) {
    floatWidth = static_cast<float>(Extended(floatWidth) - (width - context->deviceMaxWidth));
    width = context->deviceMaxWidth;
  }
  if (height > context->deviceMaxHeight) {
    floatHeight = static_cast<float>(Extended(floatHeight) - (height - context->deviceMaxHeight));
    height = context->deviceMaxHeight;
  }

  // The context keeps the extents in unturned axes, while the page record below keeps the turned
  // ones.
  if (quarterTurned(orientation)) {
    context->pageWidth = floatHeight;
    context->pageHeight = floatWidth;
  } else {
    context->pageWidth = floatWidth;
    context->pageHeight = floatHeight;
  }

  const float pw = record.printableWidth;
  const float ph = record.printableHeight;
  // Under a quarter turn the offsets swap axes and each far edge is offset plus the other
  // printable extent plus 1.
  if (quarterTurned(orientation)) {
    context->boxLeft = record.topOffset;
    context->boxTop = record.leftOffset;
    context->boxRight = static_cast<float>(Extended(record.topOffset) + ph + 1);
    context->boxBottom = static_cast<float>(Extended(record.leftOffset) + pw + 1);
  } else {
    context->boxLeft = record.leftOffset;
    context->boxTop = record.topOffset;
    context->boxRight = static_cast<float>(Extended(record.leftOffset) + pw + 1);
    context->boxBottom = static_cast<float>(Extended(record.topOffset) + ph + 1);
  }
  context->boxPixelWidth = static_cast<uint16_t>(width);
  context->boxPixelHeight = static_cast<uint16_t>(height);

  static constexpr uint8_t DEPTH_KIND1[4] = {8, 8, 8, 8};
  static constexpr uint8_t DEPTH_1BIT[4] = {5, 5, 2, 5};
  // Kind 1 pages take the first set, the 1-bit chain the second, anything else zeros.
  if (caller.kind == 1)
    std::memcpy(record.depthBytes, DEPTH_KIND1, 4);
  else if (selectedBits(context) == 1)
    std::memcpy(record.depthBytes, DEPTH_1BIT, 4);
  else
    std::memset(record.depthBytes, 0, 4);

  HB_PageDescriptor& page = context->pageRecord;
  // The page record is the caller's descriptor with kind forced to 2 and the new sizes; its
  // orientation field keeps the caller's code, the resolved one being in pageOrientation.
  page = caller;
  page.kind = 2;
  page.width = static_cast<uint16_t>(width);
  page.height = static_cast<uint16_t>(height);
  page.pageWidth = floatWidth;
  page.pageHeight = floatHeight;
  context->pageParameters = record;

  // Binding comes before the Imager start, so its failure code returns with nothing started,
  // though the context's page fields are already updated.
  if (context->perPage != 0) {
    const int32_t bound = HB_Job_BindPageOutput(context, outputRecord);
    if (bound != 0) return bound;
  }

  const HB_JobImagerLinks* imager = context->imager;
  if (imager->StartPage == nullptr ||
      imager->StartPage(context->imagerJob, &context->pageRecord, &context->pageParameters,
                        HB_PM_PIXEL_FORMAT) != 0) {
    // Closing here keeps a file opened for this page from staying open after a refused start.
    HB_Job_ClosePageOutput(context);
    return -1;
  }
  const int32_t started =
      ES_EdgeSink2Mgr_StartPage(context->manager, context->chainFlag, &context->pageParameters);
  if (started != 0) {
    HB_Job_ClosePageOutput(context);
    return started;
  }
  // Counted only once both starts have succeeded.
  context->pageCounter += 1;
  return 0;
}

uint16_t HB_Job_ResolvePageOrientation(uint16_t code, const HB_PageParameters* parameters,
                                       HB_JobContext* context) {
  if (parameters->quarterTurn == 1) code = quarterTurn(code);
  // With formatter 10 and request 2, upright codes (1, 3) turn a half turn under setting 2 and
  // turned codes under setting 3.
  if (context->formatterId == FORMATTER_ROTATING && parameters->rotationRequest == 2) {
    const bool upright = code == 1 || code == 3;
    if ((upright && context->orientationSetting == 2) ||
        (!upright && context->orientationSetting == 3))
      code = quarterTurn(quarterTurn(code));
  }
  // The fax rotate flag adds a final quarter turn.
  if (context->faxFlag != 0 && HB_Job_SelectFaxWidth(context).rotate != 0) code = quarterTurn(code);
  return code;
}

HB_FaxWidth HB_Job_SelectFaxWidth(HB_JobContext* context) {
  if (context == nullptr || context->resourceGetBuffer == nullptr) return {0, 0, 0};
  const auto* table = static_cast<const int32_t*>(context->resourceGetBuffer(FAX_TABLE, 0));
  if (table == nullptr) return {0, 0, 0};
  // A code past the table is chosen from the page extent, as the custom size is.
  if (context->paperCode <= FAX_LAST_PAPER) {
    const int32_t* entry = table + 3 * static_cast<size_t>(context->paperCode);
    if ((entry[0] & 0xFFFF) != FAX_AUTOMATIC) return {entry[0], entry[1], entry[2]};
  }

  const int32_t x = context->outputResolutionX;
  const int32_t y = context->outputResolutionY;
  // Word 1 of entries 2, 5 and 10 is scaled from resolution 200 to x; at x 200 it is used as is.
  auto widthAt = [&](int32_t index) {
    return static_cast<float>(static_cast<int64_t>(x) * table[3 * index + 1] /
                              FAX_REFERENCE_RESOLUTION);
  };
  const float a = widthAt(2);
  const float b = widthAt(5);
  const float c = widthAt(10);
  const float l = context->pageWidth;
  // The height is brought to x resolution so it compares with the widths; e.g. x 200, y 100
  // doubles it.
  const float h = scaled(context->pageHeight, x, y);
  float v = l;
  int32_t rotate = 0;
  // The height becomes the measured extent, with rotate set, when it falls within a..b while the
  // width does not, or when both are under a.
  if ((a <= h && h <= b && (l < a || l > b)) || (h < a && l < a)) {
    v = h;
    rotate = 1;
  }
  if (v <= a) return {2, 1728, rotate};
  if (v <= c) return {10, 2048, rotate};
  return {5, 2432, rotate};
}

int32_t HB_Job_ApplyOrientation(HB_JobContext*, const IMG_Matrix* in, IMG_Matrix* out, int32_t code,
                                float width, float height) {
  if (code < 1 || code > 4) return -1;
  // A NULL out returns 0 without reading in.
  if (out == nullptr) return 0;
  const IMG_Matrix m = *in;
  // Mirrors a coordinate across the extent; e.g. extent 100, value 10 gives 89.
  auto edge = [](float extent, float value) {
    return static_cast<float>(Extended(extent) - value - 1);
  };
  switch (code) {
    case 1:
      *out = m;
      break;
    case 2:
      *out = {-m.b, m.a, -m.d, m.c, edge(height, m.ty), m.tx};
      break;
    case 3:
      *out = {-m.a, -m.b, -m.c, -m.d, edge(width, m.tx), edge(height, m.ty)};
      break;
    default:
      *out = {m.b, -m.a, m.d, -m.c, m.ty, edge(width, m.tx)};
      break;
  }
  return 0;
}
