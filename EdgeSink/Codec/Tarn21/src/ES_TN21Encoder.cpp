/*
 * Encodes each span line of a page into a temporary-file stream with one of four mode coders, then
 * checks line and page sizes against byte targets taken from the job's rate tables. Create reads a
 * parameter word and keeps two page descriptors. selectDescriptor must come before beginPass,
 * which checks the pixel format, sets up the line coder and kernels, loads the rate record and
 * opens a pass. Each putLine call codes one line, retrying in modes 1 and 2, and endPass closes
 * the page. A page over its target is decoded back from the stream and fed through putLine again
 * with the next set or mode. The mode, set, record, targets, coder state, line above and stream
 * cursor are shared by all these steps.
 */
#include "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder.h"

#include <cmath>
#include <cstring>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21FullRaster.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21Round21.h"
#include "EdgeSink/Codec/Tarn21/src/ES_TN21SpanCoder.h"
#include "EdgeSink/Codec/Tarn21/src/TN21_ProcessorFlags.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_Stream.h"
#include "interface/HB_JobContext.h"
#include "services/SIF_Services.h"

namespace {

// Passed with every fatal report together with one of the codes below, each naming the check or
// step that failed.
constexpr const char* MODULE = "EdgeSink/Codec/Tarn21/src/ES_TN21Encoder";
constexpr int32_t LINE_FIRST_MODE = 252;
constexpr int32_t LINE_SETS = 259;
constexpr int32_t LINE_BIT0 = 266;
constexpr int32_t LINE_TAG_MODE_1 = 277;
constexpr int32_t LINE_TAG_MODE_0 = 283;
constexpr int32_t LINE_ONE_BYTE_TAG = 459;
constexpr int32_t LINE_PLACEMENT = 480;
constexpr int32_t LINE_TAG_MODE = 494;
constexpr int32_t LINE_FOUR_TAG = 500;
constexpr int32_t LINE_TYPE = 507;
constexpr int32_t LINE_CODER = 515;
constexpr int32_t LINE_TARGETS = 523;
constexpr int32_t LINE_START = 528;
constexpr int32_t LINE_READ_BACK = 1148;
constexpr int32_t LINE_DECODER = 1159;
constexpr int32_t LINE_DECODER_DESTROY = 1174;
constexpr int32_t LINE_DECODER_DESTROY_LAST = 1196;
constexpr int32_t LINE_RECODE_START = 1222;
constexpr int32_t LINE_RECODE_SELECT = 1238;
constexpr int32_t LINE_RECODE_BEGIN = 1244;
constexpr int32_t LINE_RECODE_NO_LINE = 1255;
constexpr int32_t LINE_RECODE_PUT = 1262;
constexpr int32_t LINE_RECODE_END = 1283;
constexpr int32_t LINE_RECODE_RELEASE = 1289;
constexpr int32_t LINE_RECODE_CLOSE = 1297;
constexpr int32_t LINE_NEXT_TARGETS = 1376;

// Room beyond 2 x width x B that a line may need for a run written at its start,
// a row switch or the page end.
constexpr int64_t RESERVE_SLACK = 64;

// Indexed by mode in the same order as modeCoders; modeName falls back to "TN21-?" for any mode
// outside 0 to 3.
constexpr const char* MODE_NAMES[TN21_MODES] = {"TN21-Omba", "TN21-ImageReduction",
                                                "TN21-FullRaster", "TN21-Round21"};

// startPass results besides 0 and -1: the set names a fifth reference no decoder reads.
constexpr int32_t SET_REFUSED = 2;

// Valid because base is the first member of ES_TN21Encoder, so the ES_Encoder pointer handed out
// by Create sits at the start of the encoder.
ES_TN21Encoder* self(ES_Encoder* encoder) { return reinterpret_cast<ES_TN21Encoder*>(encoder); }

const char* modeName(int32_t mode) {
  return mode >= 0 && mode < TN21_MODES ? MODE_NAMES[mode] : "TN21-?";
}

// Builds the value byte by byte as little-endian, so neither host byte order nor alignment
// matters; for example, bytes 01 00 00 00 give 1.
int32_t readInt(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}
// Reinterprets the same four bytes as a float through memcpy rather than a pointer cast.
float readFloat(const uint8_t* p) {
  const int32_t bits = readInt(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// A byte target from a raw size and a ratio: raw / ratio, truncated; no limit
// for a ratio that is not a positive finite number.
int64_t target(int64_t raw, double ratio) {
  // For example, raw 4000 with ratio 8 gives 500, while a ratio of 0, below 0 or NaN gives
  // INT64_MAX, meaning no limit.
  constexpr int64_t NONE = INT64_MAX;
  if (!(ratio > 0) || !std::isfinite(ratio)) return NONE;
  const long double t = static_cast<long double>(raw) / static_cast<long double>(ratio);
  // A quotient of 9e18 or more is also treated as no limit, which keeps the cast inside the
  // int64_t range.
  if (!(t < 9.0e18L)) return NONE;
  return static_cast<int64_t>(t);
}

// Accepts null, so callers can hand over fields such as above or output that may be empty.
void releaseLine(ES_TN21Encoder* e, ES_SpanLine* line) {
  if (line != nullptr) ES_LinePool_PutLine(e->pool, line);
}

// Loads the current mode's rate record and derives the set range, the targets and the stream
// reserve. It returns -1 for a mode outside 0 to 3 or when no record can be had. Example: width
// 1000 and passBytes 4 give lineRaw 4000. With lineRatio 8 the lineTarget is 500; with height 2000
// and pageRatio 10 the pageTarget is 800000. The streamReserve is then 8064.
int32_t computeTargets(ES_TN21Encoder* e) {
  if (e->mode < 0 || e->mode > 3) return -1;
  const TN21_RateRecord* rec =
      ES_TN21Encoder_LoadParameterSet(e, e->jobContext, 2, e->flag, e->mode);
  if (rec == nullptr) return -1;
  e->record = rec;
  // Example: setCount 5, lastSet 7 and firstSet 6 give setLimit 5 and set 5. The next
  // nextParameterSet call then moves straight on to the next mode. When setLimit is 8, the cap to
  // TN21_SETS - 1 keeps sets[set] in range.
  e->setLimit = rec->setCount < e->lastSet ? rec->setCount : e->lastSet;
  e->set = e->firstSet < e->setLimit ? e->firstSet : e->setLimit;
  if (e->set >= TN21_SETS) e->set = TN21_SETS - 1;
  e->lineRatio = rec->lineRatio;
  e->pageRatio = rec->pageRatio;
  const int64_t lineRaw = static_cast<int64_t>(e->width) * e->passBytes;
  e->lineTarget = target(lineRaw, e->lineRatio);
  e->pageTarget = target(lineRaw * e->height, e->pageRatio);
  // This is the room demanded from the stream before every line and before the page end.
  e->streamReserve = 2 * lineRaw + RESERVE_SLACK;
  return 0;
}

// Next set, else the next mode (mode 1 is skipped without a tag) from its
// first set; a mode whose rate record cannot be had is skipped.
void nextParameterSet(ES_TN21Encoder* e) {
  // Callers detect that nothing is left by a mode past lastMode or past 3. A mode whose record
  // fails is reported and the loop tries the next mode.
  ++e->set;
  if (e->set < e->setLimit) return;
  for (;;) {
    ++e->mode;
    // Without a tag, mode 1 is never used, both here and in beginPass's first choice.
    if (e->tagMode == 0 && e->mode == 1) e->mode = 2;
    e->set = e->firstSet;
    if (e->mode > e->lastMode || e->mode > 3) return;
    if (computeTargets(e) == 0) return;
    ES_ReportFatalError(e->services, MODULE, LINE_NEXT_TARGETS);
  }
}

// Frees what a pass holds: the line above, the line coder's buffers, the band.
void endPassResources(ES_TN21Encoder* e) {
  // The pointers are nulled after freeing, so the function can run at the start of every pass and
  // on every error path. referenceLine is only cleared: at pass start it names the same line as
  // above.
  releaseLine(e, e->above);
  e->above = nullptr;
  e->referenceLine = nullptr;
  ES_TN21LineCoder_EndPass(&e->coder);
  TN21_BandFilter_Free(&e->band);
  if (e->bandSizes != nullptr) SIF_Services_Free(e->services, e->bandSizes);
  e->bandSizes = nullptr;
  e->bandSizeCount = 0;
  e->passOpen = 0;
}

// Example: a grey pass accepts only distance 8, and any other kind accepts only distance 1. A grey
// set with distance 1 is refused.
bool distanceDecodable(const ES_TN21Encoder* e, int32_t distance) {
  return distance == (e->kind == TN21_KIND_GREY ? 8 : 1);
}

// Frees the previous pass, then copies the set's parameters. It refuses an undecodable distance
// before touching the stream and resets the page counters. It then builds a reference line of fill
// spans, starts the line coder at the stream cursor and, in mode 3, sets up the band filter. It
// returns 0, -1 or SET_REFUSED. Any -1 after passOpen is set frees what the pass had taken.
int32_t startPass(ES_TN21Encoder* e) {
  endPassResources(e);
  const TN21_ParameterSet& ps = e->record->sets[e->set];
  e->quality = ps.quality;
  e->distance = ps.distance;
  e->referenceMask = ps.referenceMask;
  e->referenceMaskImage = ps.referenceMaskImage;
  e->bandFilterType = ps.bandFilterType;
  e->bandHeight = ps.bandHeight;
  if (!distanceDecodable(e, ps.distance)) {
    ES_ReportMessage(e->services, "Set(%d) skipped, %s(%d,%d,%d), distance %d\n", e->set,
                     modeName(e->mode), e->quality, e->bandFilterType, e->bandHeight,
                     ps.distance);
    return SET_REFUSED;
  }
  e->lineOverTarget = 0;
  e->pageStop = 0;
  e->pageBytes = 0;
  e->largestLine = 0;
  e->largestLineIndex = 0;
  e->lineSize = 0;
  e->lineBytes = 0;
  e->linesIn = 0;
  if (e->stream->ops.Ensure(e->stream, e->streamReserve) < e->streamReserve) return -1;
  ES_SpanLine* ref = ES_LinePool_GetLine(e->pool);
  if (ref == nullptr) return -1;
  // For a fill value below 256, the multiplication repeats it in each of the four bytes of the
  // span value.
  const uint32_t fill = 0x01010101u * e->coder.fill;
  // Example with width 100: a left margin span ending at -1, the image span 0 to 99, and a right
  // margin from 100. They are stored at indices -1, 0 and 1, so spanCount 1 counts only the image
  // span.
  const int32_t ends[3][2] = {
      {-TN21_LEFT_MARGIN, -1}, {0, e->width - 1}, {e->width, e->width + TN21_RIGHT_MARGIN - 1}};
  for (int32_t i = 0; i < 3; ++i) {
    ES_Span& s = ref->spans[i - 1];
    s.flags = static_cast<uint32_t>(e->fillTagClass);
    s.x0 = static_cast<int16_t>(ends[i][0]);
    s.x1 = static_cast<int16_t>(ends[i][1]);
    s.value.word = fill;
  }
  ref->spanCount = 1;
  // The reference line carries no pixel data, only the fill spans that the first image line is
  // compared against.
  ref->pixelData = ES_PIXELS_NONE;
  e->referenceLine = ref;
  e->above = ref;
  e->maskInUse = static_cast<int32_t>(0x8000001Fu);
  e->passOpen = 1;
  // The coder writes from the stream's current cursor, so the page starts wherever the stream's
  // fill is.
  if (ES_TN21LineCoder_StartPass(&e->coder, e->mode, e->quality, e->stream->buffer.cursor,
                                 e->distance) != 0) {
    endPassResources(e);
    return -1;
  }
  ES_TN21LineCoder_SetThresholdFunction(&e->coder, TN21_StandardThresholds, 0);
  if (e->mode == 3) {
    // Band heights below 1 code every line as it comes; the size store holds
    // one entry per band line.
    const int32_t n = e->bandHeight < 1 ? 1 : e->bandHeight;
    e->bandSizes = static_cast<int64_t*>(
        SIF_Services_Alloc(e->services, static_cast<size_t>(n) * sizeof(int64_t)));
    e->bandSizeCount = e->bandSizes != nullptr ? n : 0;
    // The filter gets 3 for TN21_KIND_TAG_LAST and 0 for every other kind.
    const int32_t tagByte = e->kind == TN21_KIND_TAG_LAST ? 3 : 0;
    if (e->bandSizes == nullptr ||
        TN21_BandFilter_Setup(&e->band, e->width, e->height, n, e->componentCode,
                              e->bandFilterType, tagByte, e->services,
                              TN21_Round21_CodeFilteredLine, e) != 0) {
      endPassResources(e);
      return -1;
    }
    for (int32_t i = 0; i < n; ++i) e->bandSizes[i] = 0;
  }
  return 0;
}

// Starts a pass with the current set, moving on past sets that are refused.
// 0, -1, or 1 when no mode is left.
int32_t startUsablePass(ES_TN21Encoder* e) {
  // Only SET_REFUSED moves on to the next set. A -1 from startPass is passed straight back and
  // never tries another set.
  for (;;) {
    const int32_t r = startPass(e);
    if (r != SET_REFUSED) return r;
    nextParameterSet(e);
    if (e->mode > e->lastMode || e->mode > 3) return 1;
  }
}

// Writes the page end. Its bytes, or -1 when the stream gives no room.
int64_t finishStream(ES_TN21Encoder* e) {
  // Finish writes at the cursor with position reset to 0, and the cursor then moves past its
  // bytes. These bytes are not added to pageBytes; closePass adds them.
  if (e->stream->ops.Ensure(e->stream, e->streamReserve) < e->streamReserve) return -1;
  e->coder.s.out = e->stream->buffer.cursor;
  e->coder.s.position = 0;
  const int64_t n = ES_TN21LineCoder_Finish(&e->coder);
  e->stream->buffer.cursor += n;
  return n;
}

void pageMessage(ES_TN21Encoder* e, const char* format, int64_t total, bool withLine) {
  // pageTarget times pageRatio stands for the raw page size, so achieved is the ratio actually
  // reached. Example: a target of 800000 at ratio 10 with 1000000 bytes written gives 8.0. An
  // empty total gives 0.
  const double achieved =
      total > 0 ? static_cast<double>(e->pageTarget) * e->pageRatio / static_cast<double>(total)
                : 0.0;
  // The recode messages carry an extra line counter, so their format strings have one more %d than
  // the first-pass ones.
  if (withLine)
    ES_ReportMessage(e->services, format, e->pageCounter, e->coder.s.lineCounter,
                     modeName(e->mode), e->quality, e->bandFilterType, e->bandHeight,
                     static_cast<long>(total), achieved, static_cast<long>(e->pageTarget),
                     e->pageRatio, e->largestLineIndex, static_cast<long>(e->largestLine));
  else
    ES_ReportMessage(e->services, format, e->pageCounter, modeName(e->mode), e->quality,
                     e->bandFilterType, e->bandHeight, static_cast<long>(total), achieved,
                     static_cast<long>(e->pageTarget), e->pageRatio, e->largestLineIndex,
                     static_cast<long>(e->largestLine));
}

// Ends a pass whose lines are all coded: the page end, the stream's Close. The
// page's bytes, or -1.
int64_t closePass(ES_TN21Encoder* e) {
  // Releases the line above before writing the page end, then frees the pass even when Finish
  // failed. Close is tried only when the page end was written, and the result is pageBytes plus
  // the page end's bytes.
  releaseLine(e, e->above);
  e->above = nullptr;
  const int64_t n = finishStream(e);
  endPassResources(e);
  if (n < 0) return -1;
  if (e->stream->ops.Close(e->stream) != 0) return -1;
  return e->pageBytes + n;
}

int64_t putLine(ES_Encoder* encoder, ES_SpanLine* line);

// One re-encode pass from the first pass's page: 0 (did not fit), -1, or the
// page's bytes.
int64_t recodePass(ES_TN21Encoder* e, ES_Encoder* decoder) {
  // Restarts writing on the stream, opens a pass with the current set, then decodes the first
  // pass's page line by line. Each decoded line goes through this encoder's own PutLine. It
  // returns 0 when the page does not fit or the set is refused, and the caller then moves to the
  // next set.
  if (ES_TempFileStream_BeginRewrite(e->stream) == nullptr) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_START);
    return -1;
  }
  const int32_t started = startPass(e);
  // A refused set is not fatal; the 0 result lets recodePage advance to the next set.
  if (started == SET_REFUSED) return 0;
  if (started != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_START);
    return -1;
  }
  if (decoder->ops.SelectDescriptor(decoder, e->flag, nullptr) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_SELECT);
    endPassResources(e);
    return -1;
  }
  // The decoder's pass uses the same size and pixel format as the first pass, so its lines match
  // what putLine expects.
  if (decoder->ops.BeginPass(decoder, e->width, e->height, &e->passFormat) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_BEGIN);
    ES_OmbaDecoder_AbortPage(decoder);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    endPassResources(e);
    return -1;
  }
  bool stopped = false;
  int32_t failure = 0;
  for (int32_t y = 0; y < e->height; ++y) {
    ES_SpanLine* line = decoder->ops.GetLine(decoder);
    if (line == nullptr) {
      failure = LINE_RECODE_NO_LINE;
      break;
    }
    if (e->base.ops.PutLine(&e->base, line) < 0) {
      failure = LINE_RECODE_PUT;
      break;
    }
    // Once a line is over target or the page is stopped, the page cannot fit. The rest is not
    // coded, and the decoder is aborted rather than ended.
    if (e->lineOverTarget != 0 || e->pageStop != 0) {
      stopped = true;
      break;
    }
  }
  if (failure != 0) {
    ES_ReportFatalError(e->services, MODULE, failure);
    ES_OmbaDecoder_AbortPage(decoder);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    endPassResources(e);
    return -1;
  }
  const int64_t ended =
      stopped ? ES_OmbaDecoder_AbortPage(decoder) : decoder->ops.EndPass(decoder);
  if (ended < 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_END);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    endPassResources(e);
    return -1;
  }
  if (decoder->ops.ReleaseDescriptor(decoder, 0) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_RELEASE);
    endPassResources(e);
    return -1;
  }
  // The pass is closed even after an early stop, so the stream is finished before the result is
  // judged.
  const int64_t total = closePass(e);
  if (total < 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_RECODE_CLOSE);
    return -1;
  }
  // A line over target returns 0 without a page message, since lineMessage has already reported
  // that line.
  if (e->lineOverTarget != 0) return 0;
  if (total > e->pageTarget || e->pageStop != 0) {
    pageMessage(e,
                "Page(%d) line<%d> Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), "
                "maxLine(%d) = %ld byte\n",
                total, true);
    return 0;
  }
  pageMessage(e,
              "Page(%d) line<%d> OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), "
              "maxLine(%d) = %ld byte\n",
              total, true);
  return total;
}

// Reads back the first pass's page through an Omba decoder built from both descriptors and the
// shared pool. It then tries passes until one fits. The pool reference taken for the decoder is
// given back here only when creation fails.
int64_t recodePage(ES_TN21Encoder* e) {
  ES_Stream* reader = ES_TempFileStream_BeginReadBack(e->stream);
  if (reader == nullptr) {
    ES_ReportFatalError(e->services, MODULE, LINE_READ_BACK);
    return -1;
  }
  ES_LinePool_AddRef(e->pool);
  const ES_PageDescriptor& d1 = e->descriptor1;
  const ES_PageDescriptor& d0 = e->descriptor0;
  ES_Encoder* decoder =
      ES_OmbaDecoder_Create(d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat, d0.bitsPerComponent,
                            d0.tagMode, &d0.pixelFormat, e->pool, reader, nullptr, e->services);
  if (decoder == nullptr) {
    ES_LinePool_Release(e->pool);
    ES_ReportFatalError(e->services, MODULE, LINE_DECODER);
    return -1;
  }
  ES_OmbaDecoder_Attach(decoder, nullptr);
  // Both a 0 and a -1 result from recodePass move to the next set or mode. Only a positive page
  // size ends the loop early.
  while (e->mode <= e->lastMode && e->mode <= 3) {
    const int64_t result = recodePass(e, decoder);
    if (result > 0) {
      // Even after a pass fits, a failing Destroy turns the result into -1.
      if (decoder->ops.Destroy(decoder) != 0) {
        ES_ReportFatalError(e->services, MODULE, LINE_DECODER_DESTROY);
        return -1;
      }
      return result;
    }
    nextParameterSet(e);
  }
  ES_ReportMessage(e->services, "Can't guarantee this page(%d)\n", e->pageCounter);
  if (decoder->ops.Destroy(decoder) != 0)
    ES_ReportFatalError(e->services, MODULE, LINE_DECODER_DESTROY_LAST);
  return -1;
}

// The operations.

int32_t selectDescriptor(ES_Encoder* encoder, int32_t flag, const void*) {
  // A nonzero flag selects descriptor1. The low byte of tagMode is the tag width, which Create
  // allows only as 0 or 8, and bits 24 to 31 are tagFlag. Example: 0x01000008 gives tagMode 8 and
  // tagFlag 1. selected points into the encoder's own copy of the descriptor.
  ES_TN21Encoder* e = self(encoder);
  const ES_PageDescriptor& d = flag != 0 ? e->descriptor1 : e->descriptor0;
  e->flag = flag != 0 ? 1 : 0;
  e->bits = d.bitsPerComponent;
  e->tagMode = d.tagMode & 0xFF;
  e->tagFlag = (d.tagMode >> 24) & 0xFF;
  e->selected = &d.pixelFormat;
  return 0;
}

int32_t releaseDescriptor(ES_Encoder* encoder, int32_t) {
  ES_TN21Encoder* e = self(encoder);
  // After a release, beginPass refuses until selectDescriptor is called again.
  e->flag = ES_DESCRIPTOR_NONE;
  e->selected = nullptr;
  return 0;
}

// The pixel kind of a pass, or the refusal: *line gets the message line and the
// result is 1 (a tag mode the type takes none of) or -1.
int32_t chooseKind(ES_TN21Encoder* e, const ES_PixelFormat* pass, int32_t* kind, int32_t* line) {
  // The descriptor type picks the kind. Types 0 and 1 are one-byte grey, types 2 and 3 are three
  // colour bytes over a four-byte pass, and type 4 is four bytes. Example: type 2 with tagMode 8,
  // tagFlag 0, a three-byte descriptor and a four-byte pass of type 2 with fourthByte 2 gives
  // TN21_KIND_TAG_LAST.
  const ES_PixelFormat* d = e->selected;
  const int32_t m = e->tagMode;
  if (d->type == 0 || d->type == 1) {
    if (m != 0) {
      *line = LINE_ONE_BYTE_TAG;
      return 1;
    }
    // The decoder reads 1-byte pixels only from 1-byte descriptors and passes.
    if (d->bytesPerPixel != 1 || pass->bytesPerPixel != 1 || pass->type > 1) {
      *line = LINE_TYPE;
      return -1;
    }
    *kind = TN21_KIND_GREY;
    e->componentCode = TN21_COMPONENTS_GREY;
    return 0;
  }
  if (d->type == 2 || d->type == 3) {
    if (m != 0 && m != 8) {
      *line = LINE_TAG_MODE;
      return -1;
    }
    // Every mode codes the three colour bytes (and the tag), which the decoder
    // reads from 3-byte descriptors over 4-byte passes; a colour-first byte
    // order it reads only with the tag first.
    const bool placed = pass->bytesPerPixel == 4 && (pass->type == 2 || pass->type == 3) &&
                        d->bytesPerPixel == 3;
    const bool last = pass->fourthByte == 2;
    const bool first = pass->fourthByte == 1;
    if (m == 0) {
      // Without a tag, the fourth byte must come last.
      if (!placed || !last) {
        *line = LINE_PLACEMENT;
        return -1;
      }
      *kind = TN21_KIND_FOURTH_LAST;
      e->componentCode = TN21_COMPONENTS_FOUR;
      return 0;
    }
    // With a tag, tagFlag decides the placement: set requires the tag first, clear requires it
    // last.
    if (!placed || (e->tagFlag != 0 ? !first : !last)) {
      *line = LINE_PLACEMENT;
      return -1;
    }
    *kind = e->tagFlag != 0 ? TN21_KIND_TAG_FIRST : TN21_KIND_TAG_LAST;
    e->componentCode = TN21_COMPONENTS_TAG;
    return 0;
  }
  if (d->type == 4) {
    if (m != 0) {
      *line = LINE_FOUR_TAG;
      return 1;
    }
    if (d->bytesPerPixel != 4 || pass->bytesPerPixel != 4 || pass->type != 4) {
      *line = LINE_TYPE;
      return -1;
    }
    *kind = TN21_KIND_FOUR;
    e->componentCode = TN21_COMPONENTS_FOUR;
    return 0;
  }
  *line = LINE_TYPE;
  return -1;
}

int32_t beginPass(ES_Encoder* encoder, int32_t width, int32_t height,
                  const ES_PixelFormat* pixelFormat) {
  // Runs in order: free any old pass, check the selection and size, choose the kind, set up the
  // pool and coder, derive the byte counts, choose the kernels, load rates from firstMode and
  // start the first usable pass. The width cap leaves TN21_ROW_EXTRA of room in a span line.
  ES_TN21Encoder* e = self(encoder);
  endPassResources(e);
  if (e->flag == ES_DESCRIPTOR_NONE || e->selected == nullptr || pixelFormat == nullptr) return -1;
  if (width < 1 || height < 1 || width > ES_SPANLINE_MAX_WIDTH - TN21_ROW_EXTRA) return -1;
  e->width = width;
  e->height = height;
  e->passFormat = *pixelFormat;
  int32_t kind = 0;
  int32_t line = 0;
  const int32_t chosen = chooseKind(e, pixelFormat, &kind, &line);
  if (chosen != 0) {
    ES_ReportFatalError(e->services, MODULE, line);
    // Returns chooseKind's result, 1 or -1, after reporting it.
    return chosen;
  }
  if (ES_LinePool_Fits(e->pool, width, pixelFormat->bytesPerPixel) == 0 ||
      ES_TN21LineCoder_Setup(&e->coder, width, height, kind, e->services) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_CODER);
    return -1;
  }
  e->kind = kind;
  // Example: a four-byte pass with an 8-bit tag gives 5, so a width of 1000 has a raw line of 5000
  // bytes.
  e->passBytes = pixelFormat->bytesPerPixel + (e->tagMode == 8 ? 1 : 0);
  // tagMode 8 gives 0xFF; tagMode 0 gives 0xFF >> 8, which is 0.
  e->tagMask = static_cast<uint8_t>(0xFF >> (8 - e->tagMode));
  e->tagTable = ES_TagTable_Get();
  e->fillTagClass = ES_TagInverseTable_Lookup(e->coder.fill);
  const uint32_t flags = TN21_GetProcessorFlags();
  e->strictMatch = TN21_SelectStrictMatch(pixelFormat, e->services);
  e->difference = TN21_SelectDifference(pixelFormat, e->tagMode, e->tagFlag, e->services);
  e->nearMatch = TN21_SelectNearMatch(kind, flags);
  e->errorPropagation = TN21_SelectErrorPropagation(kind, flags, e->services);
  e->spanLoop = TN21_SelectSpanLoop(kind, flags);
  e->rasterKernel = ES_TN21FullRaster_SelectKernel(kind, flags, e->services);
  if (e->strictMatch == nullptr || e->difference.valid == 0 || e->nearMatch == nullptr ||
      e->errorPropagation == nullptr || e->spanLoop == nullptr || e->rasterKernel == nullptr) {
    ES_ReportFatalError(e->services, MODULE, LINE_CODER);
    return -1;
  }
  // Starts from firstMode and moves up past modes without a record. It stops with a fatal report
  // at lastMode or mode 3.
  e->mode = e->firstMode;
  // A mode whose rate record cannot be had is skipped.
  while (computeTargets(e) != 0) {
    if (e->mode >= e->lastMode || e->mode >= 3) {
      ES_ReportFatalError(e->services, MODULE, LINE_TARGETS);
      return -1;
    }
    ++e->mode;
    if (e->tagMode == 0 && e->mode == 1) e->mode = 2;
  }
  // Both 1 (no mode left) and -1 are fatal here.
  if (startUsablePass(e) != 0) {
    ES_ReportFatalError(e->services, MODULE, LINE_START);
    return -1;
  }
  return 0;
}

int64_t endPass(ES_Encoder* encoder) {
  ES_TN21Encoder* e = self(encoder);
  // A pass ends well only when the coder's line counter has reached the height; otherwise its
  // resources are freed and -1 is returned.
  if (e->passOpen == 0) return -1;
  if (e->coder.s.lineCounter != e->height) {
    endPassResources(e);
    return -1;
  }
  const int64_t total = closePass(e);
  if (total < 0) return -1;
  int64_t result = total;
  // On a first-pass failure the next set is chosen and the page is recoded. When no mode is left,
  // result keeps the over-target total. recodePage may also give -1.
  if (total > e->pageTarget || e->lineOverTarget != 0) {
    pageMessage(e,
                "Page(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), maxLine(%d) = "
                "%ld byte\n",
                total, false);
    nextParameterSet(e);
    if (e->mode <= e->lastMode && e->mode <= 3) result = recodePage(e);
  } else {
    pageMessage(e,
                "Page(%d) OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), maxLine(%d) = "
                "%ld byte\n",
                total, false);
  }
  // Counted once per page here, whatever the outcome, because recodePass closes its passes without
  // endPass.
  ++e->pageCounter;
  return result;
}

ES_SpanLine* getLine(ES_Encoder* encoder) { return ES_LinePool_GetLine(self(encoder)->pool); }

void lineMessage(ES_TN21Encoder* e) {
  // Works the same as the page figure in pageMessage, using lineTarget, lineRatio and lineSize.
  const double achieved =
      e->lineSize > 0
          ? static_cast<double>(e->lineTarget) * e->lineRatio / static_cast<double>(e->lineSize)
          : 0.0;
  ES_ReportMessage(e->services, "Line(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f)\n",
                   e->coder.s.lineCounter, modeName(e->mode), e->quality, e->bandFilterType,
                   e->bandHeight, static_cast<long>(e->lineSize), achieved,
                   static_cast<long>(e->lineTarget), e->lineRatio);
}

// Takes ownership of line: every path either releases it or keeps it as the next line above. A
// mode coder result below 0 is an error, 0 means the line fits, and above 0 means it is over
// target. The saved coder state, page bytes and largest-line figures let a retry start from the
// same point.
int64_t putLine(ES_Encoder* encoder, ES_SpanLine* line) {
  ES_TN21Encoder* e = self(encoder);
  if (line == nullptr) return -1;
  if (e->passOpen == 0 || e->linesIn >= e->height) {
    releaseLine(e, line);
    return -1;
  }
  ++e->linesIn;
  // What a retried attempt must give back: the coder's state and what the
  // attempt put into the stream and the page's counts.
  e->saved = e->coder.s;
  ES_Stream* stream = e->stream;
  const int64_t pageBytes = e->pageBytes;
  const int64_t largest = e->largestLine;
  const int32_t largestIndex = e->largestLineIndex;
  e->output = nullptr;
  const TN21_ModeCoder coder = e->modeCoders[e->mode];
  int32_t result = coder(e, line);
  // Only modes 1 and 2 retry, and never once the page is stopped. Example: setLimit 8 and set 5
  // allow 2 retries.
  if (result > 0 && e->pageStop == 0 && (e->mode == 1 || e->mode == 2)) {
    int32_t retries = e->setLimit - e->set - 1;
    while (result > 0 && retries-- > 0) {
      // Each retry drops the failed attempt's output unless it is the input line, rewinds the
      // cursor to lineStart and restores the saved coder state with the pass's quality.
      if (e->output != nullptr && e->output != line) releaseLine(e, e->output);
      e->output = nullptr;
      stream->buffer.cursor = e->lineStart;
      e->coder.s = e->saved;
      e->coder.s.quality = e->quality;
      e->pageBytes = pageBytes;
      e->largestLine = largest;
      e->largestLineIndex = largestIndex;
      result = coder(e, line);
    }
  }
  if (result < 0) {
    // The line is not coded: the line above stays; the pass cannot end well.
    if (e->output != nullptr && e->output != line && e->output != e->above)
      releaseLine(e, e->output);
    e->output = nullptr;
    releaseLine(e, line);
    e->lineOverTarget = 1;
    return -1;
  }
  // A line still over target stays coded and becomes the line above. lineOverTarget makes the page
  // fail in endPass or recodePass.
  if (result > 0 && e->pageStop == 0) {
    lineMessage(e);
    e->lineOverTarget = 1;
  }
  // Example: when the coder returns the input line as its output, that line is kept as the next
  // above and only the old above is released.
  if (e->above != e->output) releaseLine(e, e->above);
  if (e->output != line) releaseLine(e, line);
  e->above = e->output;
  e->output = nullptr;
  return e->lineSize;
}

// Frees the pass and drops the pool reference taken over at Create, then frees the encoder's
// memory.
int32_t destroy(ES_Encoder* encoder) {
  ES_TN21Encoder* e = self(encoder);
  endPassResources(e);
  ES_LinePool_Release(e->pool);
  SIF_Services_Free(e->services, e);
  return 0;
}

}  // namespace

// Called by the mode coders before each line. lineStart is where putLine rewinds the stream for a
// retry.
int32_t TN21_BeginLine(ES_TN21Encoder* e) {
  if (e->stream->ops.Ensure(e->stream, e->streamReserve) < e->streamReserve) return -1;
  e->coder.s.out = e->stream->buffer.cursor;
  e->coder.s.position = 0;
  e->lineStart = e->stream->buffer.cursor;
  return 0;
}

// position counts whole bytes already written, and bitCount adds the bits still pending, rounded
// up. Example: position 10 and bitCount 3 give (3 + 80 + 7) / 8 = 11. The largest line is recorded
// under lineCounter - 1.
int64_t TN21_AccountLine(ES_TN21Encoder* e) {
  const int64_t n = e->coder.s.position;
  e->pageBytes += n;
  e->lineBytes = n;
  e->stream->buffer.cursor += n;
  e->coder.s.out += n;
  e->coder.s.position = 0;
  const int64_t size = (e->coder.s.bitCount + 8 * n + 7) / 8;
  if (size > e->largestLine) {
    e->largestLine = size;
    e->largestLineIndex = e->coder.s.lineCounter - 1;
  }
  e->lineSize = size;
  return size;
}

// The parameter word holds firstMode in bits 28 to 31 and lastMode in bits 24 to 27, where 0 means
// 3. firstSet is in bits 20 to 23 and lastSet in bits 16 to 19, where 0 means 7. A pair of 15s
// means 0 for both, and bit 0 must be clear. Example: 0x12030000 gives modes 1 to 2 and sets 0 to
// 3.
ES_Encoder* ES_TN21Encoder_Create(int32_t word, int32_t bits1, int32_t tagMode1,
                                  const ES_PixelFormat* pixelFormat1, int32_t bits0,
                                  int32_t tagMode0, const ES_PixelFormat* pixelFormat0,
                                  ES_LinePool* pool, ES_Stream* stream, void* context,
                                  SIF_Services* services) {
  if (pool == nullptr || stream == nullptr || pixelFormat1 == nullptr || pixelFormat0 == nullptr)
    return nullptr;
  auto* e = static_cast<ES_TN21Encoder*>(SIF_Services_Alloc(services, sizeof(ES_TN21Encoder)));
  if (e == nullptr) return nullptr;
  // Zeroing leaves every pointer null and passOpen 0, which the first beginPass relies on when it
  // calls endPassResources.
  std::memset(static_cast<void*>(e), 0, sizeof(ES_TN21Encoder));
  const uint32_t w = static_cast<uint32_t>(word);
  int32_t firstMode = static_cast<int32_t>(w >> 28);
  int32_t lastMode = static_cast<int32_t>((w >> 24) & 15);
  if (lastMode == 0) lastMode = 3;
  int32_t firstSet = static_cast<int32_t>((w >> 20) & 15);
  int32_t lastSet = static_cast<int32_t>((w >> 16) & 15);
  if (lastSet == 0) lastSet = 7;
  if (firstMode == 15 && lastMode == 15) firstMode = lastMode = 0;
  if (firstSet == 15 && lastSet == 15) firstSet = lastSet = 0;
  int32_t refused = 0;
  // Only the first refusal found is reported. A lastMode above 3 is not refused, since every mode
  // loop also stops at 3.
  if (firstMode > 3)
    refused = LINE_FIRST_MODE;
  else if (firstSet > lastSet || lastSet > 7)
    refused = LINE_SETS;
  else if ((w & 1) != 0)
    refused = LINE_BIT0;
  else if ((tagMode1 & 0xFF) != 0 && (tagMode1 & 0xFF) != 8)
    refused = LINE_TAG_MODE_1;
  else if ((tagMode0 & 0xFF) != 0 && (tagMode0 & 0xFF) != 8)
    refused = LINE_TAG_MODE_0;
  if (refused != 0) {
    ES_ReportFatalError(services, MODULE, refused);
    SIF_Services_Free(services, e);
    return nullptr;
  }
  e->pool = pool;
  e->stream = stream;
  e->context = context;
  e->services = services;
  e->parameterBit0 = static_cast<int32_t>(w & 1);
  // The descriptors are copied, so the caller's pixel formats need not outlive the encoder.
  e->descriptor1 = ES_PageDescriptor{bits1, tagMode1, *pixelFormat1};
  e->descriptor0 = ES_PageDescriptor{bits0, tagMode0, *pixelFormat0};
  e->pageCounter = 0;
  e->xResolution = -1;
  e->yResolution = -1;
  e->flag = ES_DESCRIPTOR_NONE;
  e->firstMode = firstMode;
  e->lastMode = lastMode;
  e->firstSet = firstSet;
  e->lastSet = lastSet;
  // Indexed by mode in putLine, in the same order as MODE_NAMES.
  e->modeCoders[0] = TN21_CodeLineOmba;
  e->modeCoders[1] = TN21_CodeLineImageReduction;
  e->modeCoders[2] = ES_TN21FullRaster_EncodeLine;
  e->modeCoders[3] = TN21_CodeLineRound21;
  ES_TN21Encoder_Attach(&e->base);
  return &e->base;
}

void ES_TN21Encoder_Attach(ES_Encoder* encoder) {
  // Slots six and eight take the shared default operations.
  encoder->ops = {selectDescriptor, releaseDescriptor,   beginPass, endPass,
                  getLine,          ES_Default_Reserved, putLine,   ES_Default_Unsupported,
                  destroy};
}

// Only stored; nothing in this file reads the resolution.
void ES_TN21Encoder_SetResolution(ES_Encoder* encoder, int32_t xResolution, int32_t yResolution) {
  ES_TN21Encoder* e = self(encoder);
  e->xResolution = xResolution;
  e->yResolution = yResolution;
}

void ES_TN21Encoder_SetJobContext(ES_Encoder* encoder, HB_JobContext* jobContext) {
  self(encoder)->jobContext = jobContext;
}

void ES_TN21Encoder_SetCodedLineHook(ES_Encoder* encoder, TN21_CodedLineHook hook,
                                     void* argument) {
  ES_TN21Encoder* e = self(encoder);
  e->hook = hook;
  e->hookArgument = argument;
}

// Each call copies all four mode records from the table into the encoder's rate area, then returns
// the requested one. A record is a line ratio float, a page ratio float, a set count, and eight
// sets of six 32-bit integers, which totals 204 bytes.
const TN21_RateRecord* ES_TN21Encoder_LoadParameterSet(ES_TN21Encoder* e,
                                                       HB_JobContext* context, int32_t selector,
                                                       int32_t descriptorFlag, int32_t mode) {
  if (context == nullptr || selector != 2 || context->resourceGetBuffer == nullptr) return nullptr;
  if (mode < 0 || mode >= TN21_MODES) return nullptr;
  const auto* table =
      static_cast<const uint8_t*>(context->resourceGetBuffer(100, 1000 + descriptorFlag));
  if (table == nullptr) return nullptr;
  for (int32_t m = 0; m < TN21_MODES; ++m) {
    const uint8_t* p = table + m * TN21_RATE_RECORD_BYTES;
    TN21_RateRecord& r = e->rates[m];
    r.lineRatio = readFloat(p);
    r.pageRatio = readFloat(p + 4);
    const int32_t count = readInt(p + 8);
    // Example: a count of 12 becomes 8 and -1 becomes 0. All eight sets are read whatever the
    // count.
    r.setCount = count < 0 ? 0 : (count > TN21_SETS ? TN21_SETS : count);
    for (int32_t s = 0; s < TN21_SETS; ++s) {
      const uint8_t* q = p + 12 + s * 24;
      r.sets[s] = {readInt(q),      readInt(q + 4),  readInt(q + 8),
                   readInt(q + 12), readInt(q + 16), readInt(q + 20)};
    }
  }
  // A nonzero codecParameter replaces every mode's page ratio with one derived from the page box
  // and a number from the resource library. Example: a 1000 by 1000 box at 4 bytes with m 2 gives
  // 4000000 / 1048576, about 3.81.
  const int32_t n = context->codecParameter;
  if (n != 0 && context->resourceGetNumber != nullptr) {
    const int32_t m = context->resourceGetNumber(100, n);
    if (m > 0) {
      const ES_PageDescriptor& d =
          descriptorFlag != 0 ? context->primarySpec.descriptor1 : context->primarySpec.descriptor0;
      // The byte count comes from the job's primary spec, not from the encoder's own descriptors.
      const int64_t bytes = d.pixelFormat.bytesPerPixel + ((d.tagMode & 0xFF) != 0 ? 1 : 0);
      const double raw = static_cast<double>(context->boxPixelWidth) *
                         static_cast<double>(context->boxPixelHeight) *
                         static_cast<double>(bytes);
      // About m / 2 MiB for the page.
      const double ratio = raw / (static_cast<double>(m) * 524288.0);
      for (TN21_RateRecord& r : e->rates) r.pageRatio = static_cast<float>(ratio);
    }
  }
  return &e->rates[mode];
}
