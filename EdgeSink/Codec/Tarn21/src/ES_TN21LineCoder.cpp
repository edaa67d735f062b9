/*
 * Writes the Tarn21 bit stream shared by all modes: static tables for order codes, run lengths and
 * byte differences, and the bookkeeping that emits runs, literals, row escapes and the page end
 * through TN21_PutBits. Setup comes first because it zeroes the whole record. StartPass then frees
 * any earlier buffers, allocates the two-row raster buffers for nonzero modes and resets the
 * stream state. Each line calls Rows, Offsets and LoadLine, feeds RunEvent and LiteralEvent, and
 * closes with EndLine; Finish ends the page and EndPass frees the buffers.
 */
#include "EdgeSink/Codec/Tarn21/src/ES_TN21LineCoder.h"

#include <cstring>

#include "services/SIF_Services.h"

// The two rows differ only in which of code index 0 and the literal (index 5) gets the 1-bit code;
// index 6 is the escape, and EndLine switches to the row that favours whichever the line used
// more.
const TN21_Code TN21_ORDER_CODES[2][7] = {
    {{0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b10, 2}, {0b11111, 5}},
    {{0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b0, 1}, {0b11111, 5}},
};

namespace {

// Run classes 7 to 14: base and extra bits.
constexpr int32_t CLASS_BASE[8] = {26, 34, 42, 50, 66, 98, 162, 674};
// Class c covers CLASS_BASE[c] up to CLASS_BASE[c] + 2^CLASS_EXTRA[c] - 1, so each base is the
// previous base plus its span, e.g. 26 + 8 = 34; the last class reaches 674 + 16383 =
// TN21_MAX_RUN.
constexpr int32_t CLASS_EXTRA[8] = {3, 3, 3, 4, 5, 6, 9, 14};

// Built once during static initialisation, reading each byte as a signed value: 0, +1 and -1 take
// 3 bits, and larger magnitudes take a band prefix, a sign bit and the offset within the band.
struct ErrorTable {
  TN21_Code codes[256];
  ErrorTable() : codes() {
    for (int32_t r = 0; r < 256; ++r) {
      // Example: byte 250 is -6, which falls in band 4..7, giving prefix 100, sign 1 and offset 2,
      // so the bits are 100110 over 6 bits.
      const int32_t v = r < 128 ? r : r - 256;
      const uint32_t sign = v < 0 ? 1 : 0;
      const int32_t a = v < 0 ? -v : v;
      TN21_Code c{};
      if (v == 0)
        c = {0b000, 3};
      else if (v == 1)
        c = {0b001, 3};
      else if (v == -1)
        c = {0b010, 3};
      else if (a <= 3)
        c = {(0b011u << 2) | (sign << 1) | static_cast<uint32_t>(a - 2), 5};
      else if (a <= 7)
        c = {(0b100u << 3) | (sign << 2) | static_cast<uint32_t>(a - 4), 6};
      else if (a <= 15)
        c = {(0b101u << 4) | (sign << 3) | static_cast<uint32_t>(a - 8), 7};
      else if (a <= 47)
        c = {(0b110u << 6) | (sign << 5) | static_cast<uint32_t>(a - 16), 9};
      else if (a <= 79)
        c = {(0b1110u << 6) | (sign << 5) | static_cast<uint32_t>(a - 48), 10};
      else
        c = {(0b1111u << 7) | (sign << 6) | static_cast<uint32_t>(a - 80), 11};
      // Byte 128 reads as -128 and lands in the last band with offset 48, which fits its 6 offset
      // bits.
      codes[r] = c;
    }
  }
};
const ErrorTable ERROR_TABLE;

// Per-kind sizes copied by setup: pixelBytes, the sub-code LoadLine uses to place 3- or 4-byte
// input, and the byte the raster rows start with.
struct KindInfo {
  int32_t kind;
  int32_t pixelBytes;
  int32_t subCode;
  uint8_t fill;
  bool lineCoder;  // accepted by the line coder (the others only by the kernels)
};
// Entries marked false are accepted only through SetupKernelKind; kind 0 alone fills its rows with
// 0, and every other kind fills with 255.
constexpr KindInfo KINDS[] = {
    {0, 1, 0, 0, true},      {3, 4, 0, 255, true},    {4, 4, -1, 255, true},
    {5, 4, 1, 255, true},    {31, 4, 0, 255, true},   {55, 4, 0, 255, true},
    {1, 2, 0, 255, false},   {2, 4, 0, 255, false},   {9, 2, 0, 255, false},
    {10, 2, 0, 255, false},  {130, 4, 0, 255, false},
};

int32_t setup(ES_TN21LineCoder* coder, int32_t width, int32_t height, int32_t kind,
              SIF_Services* services, bool kernelKinds) {
  // The record is zeroed first, so rows and errors start null and the EndPass inside StartPass
  // frees nothing on a fresh coder; for an unknown kind the record stays zeroed and -1 is
  // returned.
  std::memset(static_cast<void*>(coder), 0, sizeof(ES_TN21LineCoder));
  for (const KindInfo& k : KINDS) {
    if (k.kind != kind || (!k.lineCoder && !kernelKinds)) continue;
    coder->width = width;
    coder->height = height;
    coder->kind = kind;
    coder->subCode = k.subCode;
    coder->pixelBytes = k.pixelBytes;
    coder->fill = k.fill;
    coder->services = services;
    coder->distance = 1;
    return 0;
  }
  return -1;
}

// Identity order: reference id i sits at list position i, so the inverse equals the list.
void resetList(TN21_LineState* s) {
  for (int32_t i = 0; i < TN21_REFERENCES; ++i) {
    s->list[i] = static_cast<int8_t>(i);
    s->inverse[i] = static_cast<int8_t>(i);
  }
}

}  // namespace

// Example: n = 30 is past 25, so the loop stops at class 0 (base 26) with extra 4, giving 111 000
// 100 in 9 bits; n of 1 or less shares the 2-bit code.
TN21_Code TN21_RunCode(int32_t n) {
  if (n <= 1) return {0b00, 2};
  if (n == 2) return {0b010, 3};
  if (n == 3) return {0b011, 3};
  if (n <= 5) return {0b1000u | static_cast<uint32_t>(n - 4), 4};
  if (n <= 9) return {(0b101u << 2) | static_cast<uint32_t>(n - 6), 5};
  if (n <= 25) return {(0b110u << 4) | static_cast<uint32_t>(n - 10), 7};
  int32_t c = 7;
  while (c > 0 && CLASS_BASE[c] > n) --c;
  const uint32_t extra = static_cast<uint32_t>(n - CLASS_BASE[c]);
  return {(((0b111u << 3) | static_cast<uint32_t>(c)) << CLASS_EXTRA[c]) | extra,
          6 + CLASS_EXTRA[c]};
}

TN21_Code TN21_ErrorCode(uint8_t difference) { return ERROR_TABLE.codes[difference]; }

const TN21_Code* TN21_ErrorCodeTable() { return ERROR_TABLE.codes; }

int32_t ES_TN21LineCoder_Setup(ES_TN21LineCoder* coder, int32_t width, int32_t height,
                               int32_t kind, SIF_Services* services) {
  return setup(coder, width, height, kind, services, false);
}

int32_t ES_TN21LineCoder_SetupKernelKind(ES_TN21LineCoder* coder, int32_t width, int32_t height,
                                         int32_t kind, SIF_Services* services) {
  return setup(coder, width, height, kind, services, true);
}

int32_t ES_TN21LineCoder_StartPass(ES_TN21LineCoder* coder, int32_t mode, int32_t quality,
                                   uint8_t* out, int32_t distance) {
  // Releases the buffers of an earlier pass before allocating, so StartPass can be called
  // repeatedly.
  ES_TN21LineCoder_EndPass(coder);
  coder->s.quality = quality;
  coder->distance = distance;
  if (mode != 0) {
    // Two rows of width + TN21_ROW_EXTRA pixels; the error buffer has the same byte size, so pixel
    // and error rows share offsets.
    coder->bufferBytes = (static_cast<int64_t>(coder->width) + TN21_ROW_EXTRA) *
                         coder->pixelBytes * 2;
    coder->rows = static_cast<uint8_t*>(
        SIF_Services_Alloc(coder->services, static_cast<size_t>(coder->bufferBytes)));
    coder->errors = static_cast<int8_t*>(
        SIF_Services_Alloc(coder->services, static_cast<size_t>(coder->bufferBytes)));
    // If either allocation fails, both are released and the coder is left without buffers.
    if (coder->rows == nullptr || coder->errors == nullptr) {
      ES_TN21LineCoder_EndPass(coder);
      return -1;
    }
    // Rows start as the kind's fill byte, so references above the first line read that byte;
    // errors start at zero.
    std::memset(coder->rows, coder->fill, static_cast<size_t>(coder->bufferBytes));
    std::memset(coder->errors, 0, static_cast<size_t>(coder->bufferBytes));
  }
  coder->errorRowWritten[0] = 0;
  coder->errorRowWritten[1] = 0;
  TN21_LineState& s = coder->s;
  s.out = out;
  s.position = 0;
  s.bits = 0;
  s.bitCount = 0;
  s.lineCounter = 0;
  s.pendingRun = 0;
  s.codeIndex = 0;
  s.exclusion = 0;
  s.row = 0;
  resetList(&s);
  return 0;
}

void ES_TN21LineCoder_EndPass(ES_TN21LineCoder* coder) {
  if (coder->rows != nullptr) SIF_Services_Free(coder->services, coder->rows);
  if (coder->errors != nullptr) SIF_Services_Free(coder->services, coder->errors);
  coder->rows = nullptr;
  coder->errors = nullptr;
  coder->bufferBytes = 0;
}

void ES_TN21LineCoder_SetThresholdFunction(ES_TN21LineCoder* coder, TN21_ThresholdFunction fn,
                                           int32_t argument) {
  coder->thresholdFunction = fn;
  coder->thresholdArgument = argument;
  // The table is filled from s.quality as it stands now, so a later change of quality needs
  // another call.
  if (fn != nullptr) fn(coder, argument);
}

void TN21_StandardThresholds(ES_TN21LineCoder* coder, int32_t) {
  const int32_t q = coder->s.quality;
  for (int32_t i = 0; i < TN21_THRESHOLDS; ++i) {
    // A quality of 0 or below is a count: the first -q entries are 255 and the rest are 0; e.g. q
    // = -3 gives 255 for pending lengths 0 to 2.
    if (q <= 0) {
      // -q is taken in 64 bits: the most negative quality stays in range.
      coder->threshold[i] = static_cast<int64_t>(i) < -static_cast<int64_t>(q) ? 255 : 0;
      continue;
    }
    // Example: q = 300 gives c = (6000 + 300) / 600 = 10; entry i > 0 is capped at (300 / 8) / i,
    // so i = 5 gives min(10, 7) = 7 and i = 40 gives 0.
    int32_t c = q < 600 ? (20 * q + 300) / 600 : q / 150 + 16;
    if (c > 255) c = 255;
    int32_t t = c;
    if (i > 0) {
      const int32_t limit = (q / 8) / i;
      if (limit < t) t = limit;
      if (t < 0) t = 0;
    }
    coder->threshold[i] = static_cast<uint8_t>(t);
  }
}

void TN21_PutRun(TN21_LineState* s, int32_t codeIndex, int32_t length) {
  TN21_Put(s, TN21_ORDER_CODES[s->row][codeIndex]);
  TN21_Put(s, TN21_RunCode(length));
}

void TN21_MoveToFront(TN21_LineState* s, int32_t position) {
  const int8_t id = s->list[position];
  for (int32_t i = position; i > 0; --i) s->list[i] = s->list[i - 1];
  s->list[0] = id;
  for (int32_t i = 0; i < TN21_REFERENCES; ++i) s->inverse[s->list[i]] = static_cast<int8_t>(i);
}

void TN21_RunEvent(TN21_LineState* s, TN21_RunState* r, int32_t position, int64_t length) {
  // Position 0 with a run pending means the same reference continues, so the lengths merge.
  if (position == 0 && r->pending > 0) {
    r->pending += length;
  } else {
    if (r->pending > 0) {
      TN21_PutRun(s, r->codeIndex, static_cast<int32_t>(r->pending));
      // Only a run that ended normally excludes position 0 from the next code.
      r->exclusion = 1;
    }
    // After a written run, position 0 cannot be the next code, so later positions shift down by
    // one; balance counts runs coded at index 0.
    r->codeIndex = position - r->exclusion;
    if (r->codeIndex == 0) r->balance += 1;
    r->pending = length;
    TN21_MoveToFront(s, position);
  }
  // Long runs are written at once in full chunks: the first carries the run's code index and later
  // ones use index 0 for the same, now front, reference. E.g. pending 40000 writes two chunks and
  // keeps 5886 pending with no exclusion.
  if (r->pending >= TN21_MAX_RUN) {
    const int64_t pieces = r->pending / TN21_MAX_RUN;
    for (int64_t i = 0; i < pieces; ++i) {
      TN21_PutRun(s, i == 0 ? r->codeIndex : 0, TN21_MAX_RUN);
    }
    r->balance += static_cast<int32_t>(pieces);
    r->pending %= TN21_MAX_RUN;
    r->codeIndex = 0;
    r->exclusion = 0;
  }
}

void TN21_EndLine(TN21_LineState* s, const TN21_RunState& r) {
  // The row changes only when one side leads by more than 8: a negative balance (more literals)
  // selects row 1, where the literal has the 1-bit code. The switch is written as the escape
  // followed by a 0 bit.
  if (r.balance < -8 || r.balance > 8) {
    const int32_t wanted = r.balance < 0 ? 1 : 0;
    if (wanted != s->row) {
      s->row = wanted;
      TN21_Put(s, TN21_ORDER_CODES[s->row][TN21_ORDER_ESCAPE]);
      TN21_PutBits(s, 0, 1);
    }
  }
  s->lineCounter += 1;
}

int64_t ES_TN21LineCoder_Finish(ES_TN21LineCoder* coder) {
  TN21_LineState* s = &coder->s;
  const int64_t start = s->position;
  // A run still pending from the last line is written before the end code.
  if (s->pendingRun > 0) {
    TN21_PutRun(s, s->codeIndex, static_cast<int32_t>(s->pendingRun));
    s->pendingRun = 0;
  }
  TN21_Put(s, TN21_ORDER_CODES[s->row][TN21_ORDER_ESCAPE]);
  TN21_PutBits(s, 0b111, 3);
  // Pads the last partial byte with 1 bits: with 3 bits pending, five ones complete it.
  if (s->bitCount > 0) TN21_PutBits(s, (1u << (8 - s->bitCount)) - 1, 8 - s->bitCount);
  // Counts only the bytes Finish itself wrote, not the whole page.
  return s->position - start;
}

TN21_Rows ES_TN21LineCoder_Rows(const ES_TN21LineCoder* coder) {
  const int64_t half = (static_cast<int64_t>(coder->width) + TN21_ROW_EXTRA) * coder->pixelBytes;
  const int64_t lead = static_cast<int64_t>(TN21_ROW_LEFT) * coder->pixelBytes;
  // Even lines use the first half with a positive stride and odd lines the second half with a
  // negative one, so the previous line is always current + stride pixels away.
  const bool even = (coder->s.lineCounter & 1) == 0;
  TN21_Rows rows{};
  rows.current = coder->rows + (even ? 0 : half) + lead;
  rows.currentErrors = coder->errors + (even ? 0 : half) + lead;
  rows.stride = even ? coder->width + TN21_ROW_EXTRA : -(coder->width + TN21_ROW_EXTRA);
  return rows;
}

void ES_TN21LineCoder_Offsets(const ES_TN21LineCoder* coder, int64_t stride,
                              int64_t offsets[TN21_REFERENCES]) {
  offsets[0] = -1;
  offsets[1] = stride;
  offsets[2] = stride - 1;
  offsets[3] = stride + 1;
  // Id 0 is the left neighbour and ids 1 to 3 are above, above-left and above-right; id 4 is two
  // to the above-right when distance is 1, otherwise distance pixels to the left on the same line.
  offsets[4] = coder->distance == 1 ? stride + 2 : -static_cast<int64_t>(coder->distance);
}

void ES_TN21LineCoder_LoadLine(ES_TN21LineCoder* coder, const TN21_Rows& rows,
                               const uint8_t* pixels, int32_t sourceBytes) {
  const int32_t b = coder->pixelBytes;
  const int64_t w = coder->width;
  if (coder->subCode == 0 && sourceBytes == b) {
    std::memcpy(rows.current, pixels, static_cast<size_t>(w * b));
  } else if (b == 4 && (sourceBytes == 3 || sourceBytes == 4)) {
    const int32_t from = coder->subCode > 0 ? 1 : 0;
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* d = rows.current + x * 4;
      const uint8_t* p = pixels + x * sourceBytes + from;
      d[0] = p[0];
      d[1] = p[1];
      d[2] = sourceBytes == 4 || from == 0 ? p[2] : 0;
      d[3] = 0;
    }
  } else {
    // Otherwise each pixel takes its first min(sourceBytes, pixelBytes) bytes and the remaining
    // bytes are zero.
    const int32_t n = sourceBytes < b ? sourceBytes : b;
    for (int64_t x = 0; x < w; ++x) {
      uint8_t* d = rows.current + x * b;
      std::memset(d, 0, static_cast<size_t>(b));
      std::memcpy(d, pixels + x * sourceBytes, static_cast<size_t>(n));
    }
  }
  const int64_t half = (w + TN21_ROW_EXTRA) * b;
  // Clears the whole error half, including the TN21_ROW_LEFT pixels left of x = 0 and the right
  // margin, so errors left from two lines back are not spread.
  std::memset(rows.currentErrors - static_cast<int64_t>(TN21_ROW_LEFT) * b, 0,
              static_cast<size_t>(half));
}
