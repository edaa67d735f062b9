/*
 * Helpers shared by second-generation sinks. They check the spec's page descriptors, report a
 * refused spec, build the codec and filter chain from the spec, measure the encoded planes of a
 * page, and hand them to the page output. CreateChain builds the codec first and gives it to
 * ES_Filter2_CreateChain. MeasurePlanes opens the read set with as many planes as the write set
 * has active, and SendPlanes then passes that read set to the page output.
 */
#include "devices/src/SIF_Sink2Parts.h"

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_Filter2.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"

namespace {

bool tagListed(int32_t word) {
  const int32_t low = word & 0xFF;
  // Only the low byte of the tag mode is tested, so 0x108 passes because its low byte is 8.
  return low == 0 || low == 8 || low == 255;
}

}  // namespace

// The checks run tag1, tag0, type0, type1 and return the caller-supplied value of the first one
// that fails, so a single call reports one problem; 0 means every check passed.
int32_t SIF_Sink2_CheckDescriptors(const ES_SinkSpec* spec, const SIF_Sink2DescriptorLines& lines) {
  if (!tagListed(spec->descriptor1.tagMode)) return lines.tag1;
  if (!tagListed(spec->descriptor0.tagMode)) return lines.tag0;
  const int32_t type0 = spec->descriptor0.pixelFormat.type;
  const int32_t type1 = spec->descriptor1.pixelFormat.type;
  if (type0 < 0 || type0 > 4) return lines.type0;
  if (type1 < 0 || type1 > 4) return lines.type1;
  return 0;
}

void SIF_Sink2_ReportSpec(SIF_Services* services, const char* module, int32_t refused,
                          int32_t line) {
  // Two fatal reports are sent in turn: the refused value, then the caller's line value.
  ES_ReportFatalError(services, module, refused);
  ES_ReportFatalError(services, module, line);
}

ES_Encoder* SIF_Sink2_CreateChain(const ES_SinkSpec* spec, const int32_t modes[ES_SPEC_FILTERS],
                                  const ES_Codec2Parameter* parameter1,
                                  const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                                  ES_PlaneSet* writeSet, const ES_TagTable* tagTable,
                                  const ES_TagTable* inverseTagTable, SIF_Services* services) {
  const ES_PageDescriptor& d1 = spec->descriptor1;
  const ES_PageDescriptor& d0 = spec->descriptor0;
  // The codec is created for span lines with a NULL second stream; each descriptor supplies its
  // own bits, tag mode and pixel format.
  ES_Encoder* codec = ES_Codec2_Create(
      spec->codecId, spec->codecParameter, ES_LINE_SPAN, d1.bitsPerComponent, d1.tagMode,
      &d1.pixelFormat, parameter1, d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, parameter0,
      pool, writeSet, nullptr, tagTable, inverseTagTable, services);
  // If the codec cannot be made, no filter is built.
  if (codec == nullptr) return nullptr;
  return ES_Filter2_CreateChain(codec, spec->filterIds, spec->filterParameters, modes,
                                d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat,
                                d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, pool, services);
}

int32_t SIF_Sink2_MeasurePlanes(SIF_Services* services, ES_PlaneSet* write, ES_PlaneSet* read,
                                int32_t pageIndex, const char* codecName,
                                int64_t sizes[SIF_SINK2_MAX_PLANES], int64_t* total) {
  const int32_t active = write->ops.Active(write);
  // The read set takes the write set's active count, so it opens the same planes that were
  // written.
  if (read->ops.SetActive(read, active) != 0) return -1;
  if (read->ops.OpenAll(read) != 0) {
    read->ops.CloseAll(read);
    return -1;
  }
  *total = 0;
  for (int32_t i = 0; i < active; ++i) {
    ES_PlaneStream* plane = read->ops.Get(read, i);
    const int64_t size = plane != nullptr ? plane->ops.Size(plane) : -1;
    // A plane index at or beyond SIF_SINK2_MAX_PLANES, or a missing or negative size, aborts with
    // every plane closed.
    if (i >= SIF_SINK2_MAX_PLANES || size < 0) {
      read->ops.CloseAll(read);
      return -1;
    }
    *total += size;
    if (sizes != nullptr) sizes[i] = size;
    // The message prints the running total rather than the plane's own size: planes of 100 and 50
    // bytes print 100, then 150.
    ES_ReportMessage(services, "Page(%d), %s(%d), %lld byte\n", pageIndex, codecName, i,
                     static_cast<long long>(*total));
  }
  return read->ops.CloseAll(read) == 0 ? 0 : -1;
}

int32_t SIF_Sink2_SendPlanes(ES_PageOutput* pageOutput, ES_PlaneSet* read) {
  const int32_t reserved = pageOutput->ops.Reserved(pageOutput);
  // A nonzero result from Reserved is returned unchanged and no planes are sent.
  if (reserved != 0) return reserved;
  return pageOutput->ops.OutputPlanes(pageOutput, read);
}
