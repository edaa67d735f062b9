// The codec program both second-generation codecs run (Omba2 0x2001, QSEG2
// 0x2002), as one template over what each makes of the matches and literals
// its strict-match stage finds: create, the page pass (a blank line above the
// first, the walk of every line with the literal fast path, the line count at
// the end), giving up a pass, destroy and the operation table.
//
// A Coding names the codec record (Codec, whose leading ES_Codec2Head and pass
// fields both records share) and supplies, as static members:
//   MODULE, LINE_KERNEL, LINE_FIND_MATCH   the reports of a failing line;
//   Units(enc, width)                      units per line of the pass;
//   StartPass(enc)                         the codec's own state of a new pass;
//   StartLine(enc)                         before the walk of a line;
//   Match(enc, n, code)                    a match of n units, code as FindMatch
//                                          gives it;
//   KernelCode(enc, predictor)             that code for a predictor of the
//                                          literal kernel (left or up);
//   Literal(enc, context)                  a literal unit;
//   EndRegion(enc)                         after a literal-kernel region;
//   EndLine(enc)                           after a line (the held line moved on);
//   EndSymbols(enc)                        before the stages end the pass;
//   DropSymbols(enc)                       when a pass is given up;
//   MakeStages(enc, tagMode1, tagMode0, reserved)
//                                          the two stages at create (false:
//                                          the create fails).
#pragma once

#include <cstdint>
#include <cstring>

#include "EdgeSink/src/ES_Encoder.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink/src/ES_TagTable.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Head.h"
#include "EdgeSink2/Codec2/src/ES_Codec2Lines.h"
#include "services/SIF_Services.h"

template <class Coding>
struct ES_Codec2Pass {
  using Codec = typename Coding::Codec;

  static Codec* of(ES_Encoder* stage) { return reinterpret_cast<Codec*>(stage); }

  // Hands the literal kernel's runs and literals to the coding.
  struct KernelSink {
    Codec* enc;
    void Match(int32_t n, int32_t predictor) {
      Coding::Match(enc, n, Coding::KernelCode(enc, predictor));
    }
    void Literal(const ES_MatchContext* context) { Coding::Literal(enc, context); }
  };

  template <int U>
  static int32_t Kernel(Codec* enc, int32_t e, const ES_MatchContext* context) {
    KernelSink sink{enc};
    ES_Codec2_MatchUnits<U>(sink, e, context);
    Coding::EndRegion(enc);
    return 0;
  }

  // Frees the two stages and the record (not the pool reference).
  static void FreeParts(Codec* enc) {
    if (enc->stage != nullptr) enc->stage->ops.Destroy(enc->stage);
    if (enc->match != nullptr) enc->match->ops.Destroy(enc->match);
    SIF_Services_Free(enc->head.services, enc);
  }

  // Ends a pass that cannot go on: records dropped, lines back to the pool,
  // planes closed.
  static void Abandon(Codec* enc) {
    if (enc->inPass == 0) return;
    enc->inPass = 0;
    Coding::DropSymbols(enc);
    if (enc->previous != nullptr) ES_LinePool_PutLine(enc->head.pool, enc->previous);
    enc->previous = nullptr;
    enc->current = nullptr;
    enc->stage->ops.EndImage(enc->stage);
  }

  static int32_t BeginPass(ES_Encoder* stage, int32_t width, int32_t height,
                           const ES_PixelFormat* pixelFormat) {
    Codec* enc = of(stage);
    Abandon(enc);
    if (!ES_Codec2Head_CheckPass(&enc->head, width, height, pixelFormat, &enc->unitBytes,
                                 &enc->fill))
      return -1;
    const int32_t units = Coding::Units(enc, width);
    if (enc->unitBytes == 1)
      enc->kernel = Kernel<1>;
    else
      enc->kernel = Kernel<4>;
    if (!ES_Codec2_PoolFits(enc->head.pool, units, enc->unitBytes)) return -1;
    enc->units = units;
    enc->linesPerPass = height;
    enc->linesDone = 0;
    Coding::StartPass(enc);
    enc->fillClass =
        static_cast<uint8_t>(enc->head.inverseTagTable->entries[enc->fill] & ES_SPAN_TAG_MASK);
    ES_SpanLine* previous = ES_LinePool_GetLine(enc->head.pool);
    if (previous == nullptr) return -1;
    ES_Codec2_MakeBlankLine(previous, units, enc->fill, enc->fillClass);
    if (enc->match->ops.BeginPass(enc->match, units, height, enc->head.flag, enc->fill) != 0 ||
        enc->stage->ops.Reset(enc->stage, enc->head.flag) != 0) {
      ES_LinePool_PutLine(enc->head.pool, previous);
      return -1;
    }
    enc->previous = previous;
    enc->current = nullptr;
    enc->inPass = 1;
    return 0;
  }

  // Gives the line back and the pass up; reports reportLine when not 0.
  static int64_t FailLine(Codec* enc, ES_SpanLine* line, int32_t reportLine) {
    if (reportLine != 0) ES_ReportFatalError(enc->head.services, Coding::MODULE, reportLine);
    ES_LinePool_PutLine(enc->head.pool, line);
    Abandon(enc);
    return -1;
  }

  static int64_t PutLine(ES_Encoder* stage, ES_SpanLine* line) {
    Codec* enc = of(stage);
    if (line == nullptr) {
      Abandon(enc);
      return -1;
    }
    if (enc->inPass == 0 || enc->linesDone >= enc->linesPerPass ||
        !ES_Codec2_CoversLine(line, enc->units, enc->unitBytes))
      return FailLine(enc, line, 0);
    auto* match = enc->match;
    enc->current = line;
    match->ops.BeginLine(match, line, enc->previous);
    Coding::StartLine(enc);
    ES_MatchContext context;
    for (int32_t x = 0; x < enc->units;) {
      const int32_t e = match->ops.LiteralSpan(match, &context);
      if (e > 0) {
        if (enc->kernel(enc, e, &context) != 0) return FailLine(enc, line, Coding::LINE_KERNEL);
        x += e;
        match->ops.Advance(match, x);
        continue;
      }
      int32_t n = 0;
      int32_t code = 0;
      if (match->ops.FindMatch(match, &n, &code, &context) != 0)
        return FailLine(enc, line, Coding::LINE_FIND_MATCH);
      if (n > 0) {
        Coding::Match(enc, n, code);
        x += n;
      } else {
        Coding::Literal(enc, &context);
        x += 1;
      }
    }
    ++enc->linesDone;
    match->ops.EndLine(match);
    ES_LinePool_PutLine(enc->head.pool, enc->previous);
    enc->previous = line;
    enc->current = nullptr;
    Coding::EndLine(enc);
    return 0;
  }

  // The last symbols out, the strict-match stage ended, the image closed and
  // the held line back to the pool. 0, or -1.
  static int64_t EndPass(ES_Encoder* stage) {
    Codec* enc = of(stage);
    if (enc->inPass == 0) return -1;
    if (enc->linesDone != enc->linesPerPass) {
      Abandon(enc);
      return -1;
    }
    Coding::EndSymbols(enc);
    enc->match->ops.EndPass(enc->match);
    enc->inPass = 0;
    const int32_t n = enc->stage->ops.EndImage(enc->stage);
    ES_LinePool_PutLine(enc->head.pool, enc->previous);
    enc->previous = nullptr;
    return n < 0 ? -1 : 0;
  }

  static int32_t Destroy(ES_Encoder* stage) {
    Codec* enc = of(stage);
    Abandon(enc);
    ES_LinePool_Release(enc->head.pool);
    FreeParts(enc);
    return 0;
  }

  static void Attach(ES_Encoder* encoder) {
    ES_EncoderOps& ops = encoder->ops;
    ops.SelectDescriptor = ES_Codec2Head_SelectDescriptor;
    ops.ReleaseDescriptor = ES_Codec2Head_ReleaseDescriptor;
    ops.BeginPass = BeginPass;
    ops.EndPass = EndPass;
    ops.GetLine = ES_Codec2Head_GetLine;
    ops.Reserved = ES_Default_Reserved;
    ops.PutLine = PutLine;
    ops.PutPlanarLine = ES_Codec2Head_PutPlanarLine;
    ops.Destroy = Destroy;
  }

  // The pool reference becomes the codec's own; on failure (NULL) it stays
  // with the caller, and nothing the create made is left.
  static ES_Encoder* Create(int32_t codecParameter, const ES_StageCaps* caps, int32_t bits1,
                            int32_t tagMode1, const ES_PixelFormat* pixelFormat1,
                            const ES_Codec2Parameter* parameter1, int32_t bits0, int32_t tagMode0,
                            const ES_PixelFormat* pixelFormat0,
                            const ES_Codec2Parameter* parameter0, ES_LinePool* pool,
                            ES_PlaneSet* planeWriteSet, const void* reserved,
                            const ES_TagTable* tagTable, const ES_TagTable* inverseTagTable,
                            SIF_Services* services) {
    if (!ES_Codec2Head_Accepts(caps, pixelFormat1, parameter1, pixelFormat0, parameter0, pool,
                               inverseTagTable))
      return nullptr;
    auto* enc = static_cast<Codec*>(SIF_Services_Alloc(services, sizeof(Codec)));
    if (enc == nullptr) return nullptr;
    std::memset(static_cast<void*>(enc), 0, sizeof(Codec));
    ES_Codec2Head_Init(&enc->head, codecParameter, caps, bits1, pixelFormat1, parameter1, bits0,
                       pixelFormat0, parameter0, pool, planeWriteSet, tagTable, inverseTagTable,
                       services);
    if (!Coding::MakeStages(enc, tagMode1, tagMode0, reserved)) {
      FreeParts(enc);
      return nullptr;
    }
    Attach(&enc->head.base);
    return &enc->head.base;
  }
};
