/*
 * Describes Omba2 plane files to the shared plane formatter and creates formatters from that
 * description. Pixel interleave writes one file and plane interleave writes four. A header of four
 * 32-bit fields is written except for symbol separation, and a format string reports each written
 * page.
 */
#include "EdgeSink2/Formatter2/src/ES_EdgeSink2Omba.h"

#include "EdgeSink/src/ES_Codec2.h"

namespace {

const char* const PIXEL_EXTENSIONS[] = {"omz"};
const char* const PLANE_EXTENSIONS[] = {"om2", "om2", "om2", "om2"};

// The codec codes tags of 8 bits; a tag mode of 255 has no plane format.
bool tagCodable(int32_t tagBits) { return tagBits != 255; }

// Bits per pixel of a plane at offset 14 (8 for each component); symbol files
// have no header.
int32_t header(const ES_PlaneHeaderRequest& r, int32_t components,
               uint8_t out[ES_PLANE_HEADER_BYTES], bool*) {
  // Symbol-separation files get no header. Every other layout writes a fixed word, width, height
  // and bits per pixel at offsets 0, 4, 8 and 12, e.g. four components give 32.
  if (r.layout == ES_CODEC2_LAYOUT_SYMBOL) return ES_PLANE_NO_HEADER;
  ES_PlaneFormatter_Put32(out, 0xC2C0CFBAu);
  ES_PlaneFormatter_Put32(out + 4, static_cast<uint32_t>(r.width));
  ES_PlaneFormatter_Put32(out + 8, static_cast<uint32_t>(r.height));
  ES_PlaneFormatter_Put32(out + 12, static_cast<uint32_t>(8 * components));
  return 0;
}

const ES_PlaneFormatterKind KIND = {
    ES_CODEC2_OMBA2,
    "EdgeSink2/Formatter2/src/ES_EdgeSink2Omba",
    "Page(%d), Omba2(%d), %lld byte\n",
    PIXEL_EXTENSIONS,
    PLANE_EXTENSIONS,
    tagCodable,
    header,
};

}  // namespace

ES_Formatter* ES_EdgeSink2Omba_Create(const ES_SinkSpec* spec, ES_LinePool* pool,
                                      const ES_Codec2Parameter* parameters,
                                      ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                      ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                      const ES_TagTable* inverseTagTable, SIF_Services* services) {
  // The description is one static constant, so every formatter created here shares it.
  return ES_PlaneFormatter_Create(&KIND, spec, pool, parameters, planeWriteSet, planeReadSet,
                                  pageOutput, tagTable, inverseTagTable, services);
}
