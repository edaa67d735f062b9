/*
 * Supplies the QSEG2 kind that the shared plane formatter uses. It gives the extensions, a tag
 * check that accepts only a zero low byte, and a header made of big-endian width, height and
 * component count. ES_EdgeSink2QSEG_Create passes this kind, together with the caller's arguments,
 * to ES_PlaneFormatter_Create.
 */
#include "EdgeSink2/Formatter2/src/ES_EdgeSink2QSEG.h"

#include "EdgeSink/src/ES_Codec2.h"

namespace {

const char* const PIXEL_EXTENSIONS[] = {"qsg"};
// The plane layout uses the same extension for all four files; the file names differ only by the
// suffixes from planeSuffixes.
const char* const PLANE_EXTENSIONS[] = {"qs2", "qs2", "qs2", "qs2"};

// The QSEG2 stages code no tag plane.
bool tagCodable(int32_t tagBits) { return tagBits == 0; }

// Component count of a plane at offset 8; of the symbol files only the code
// file ("i") has a header, with count 8.
int32_t header(const ES_PlaneHeaderRequest& r, int32_t components,
               uint8_t out[ES_PLANE_HEADER_BYTES], bool* firstPlaneOnly) {
  // In the symbol layout the header goes to plane 0 only.
  const bool symbols = r.layout == ES_CODEC2_LAYOUT_SYMBOL;
  *firstPlaneOnly = symbols;
  ES_PlaneFormatter_Put32(out, static_cast<uint32_t>(r.width));
  ES_PlaneFormatter_Put32(out + 4, static_cast<uint32_t>(r.height));
  // For example, the pixel layout with type 2 and no tag stores 3, while the symbol layout always
  // stores 8. Bytes 12 to 15 keep the caller's zeros.
  ES_PlaneFormatter_Put32(out + 8, static_cast<uint32_t>(symbols ? 8 : components));
  // Always 0, so this kind never reports ES_PLANE_NO_HEADER.
  return 0;
}

const ES_PlaneFormatterKind KIND = {
    ES_CODEC2_QSEG2,
    "EdgeSink2/Formatter2/src/ES_EdgeSink2QSEG",
    "Page(%d), QSEG2(%d), %lld byte\n",
    PIXEL_EXTENSIONS,
    PLANE_EXTENSIONS,
    tagCodable,
    header,
};

}  // namespace

ES_Formatter* ES_EdgeSink2QSEG_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                      const ES_Codec2Parameter* parameters,
                                      ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                      ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                      const ES_TagTable* inverseTagTable, SIF_Services* services) {
  // All of the caller's arguments are passed through unchanged, with this file's kind added.
  return ES_PlaneFormatter_Create(&KIND, spec, pool, parameters, planeWriteSet, planeReadSet,
                                  pageOutput, tagTable, inverseTagTable, services);
}
