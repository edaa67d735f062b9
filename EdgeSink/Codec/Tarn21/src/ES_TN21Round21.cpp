#include "EdgeSink/Codec/Tarn21/src/ES_TN21Round21.h"

#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21FullRaster.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Codec/Tarn21/src/ES_TN21Encode_EL_RD21";
constexpr int32_t LINE_EXPAND = 174;

}  // namespace

void TN21_Round21_CodeFilteredLine(void* argument, uint8_t* pixels) {
  auto* e = static_cast<ES_TN21Encoder*>(argument);
  // A line the stream cannot take room for is not coded; EndPass then finds
  // the page short of lines.
  if (TN21_BeginLine(e) != 0) {
    e->lineOverTarget = 1;
    return;
  }
  const int64_t size = TN21_CodeRasterLine(e, pixels);
  if (e->bandSizeCount > 0)
    e->bandSizes[(e->coder.s.lineCounter - 1) % e->bandSizeCount] = size;
}

int32_t TN21_CodeLineRound21(ES_TN21Encoder* e, ES_SpanLine* line) {
  ES_SpanLine* copy = ES_LinePool_GetLine(e->pool);
  if (copy == nullptr) return -1;
  ES_SpanLine_Copy(line, copy, e->coder.pixelBytes);
  e->output = copy;
  if (ES_TN21FullRaster_ExpandLine(e, copy) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_EXPAND);
    return 0;
  }
  e->lineSize = 0;
  for (int32_t i = 0; i < e->bandSizeCount; ++i) e->bandSizes[i] = 0;
  TN21_BandFilter_PutLine(&e->band, copy->pixels);
  // Bands of one line raise nothing; otherwise a line of the band just coded
  // over the line target does.
  int32_t over = 0;
  if (e->bandHeight > 1) {
    for (int32_t i = 0; i < e->bandSizeCount; ++i) {
      if (e->bandSizes[i] > e->lineSize) e->lineSize = e->bandSizes[i];
      if (e->bandSizes[i] > e->lineTarget) over = 1;
    }
  }
  return over;
}
