/*
 * Encodes bilevel images line by line into a JBIG-style stream: a header, then per stripe
 * arithmetic-coded pixel data closed by ESC SDNORM, with ESC NEWLEN and ESC ATMOVE markers written
 * alongside. Every public call first checks a sticky error and, for most, a phase code. Init comes
 * first, setters only before Start or StartData, then EncodeLine once per line (or EncodeAll
 * pulling from the line source) and Finish. Each line becomes context numbers from three rotating
 * line buffers and is fed through the QM-style coder, whose bytes pass through emit and out to the
 * output callback.
 */
#include "devices/src/JBIG_Encoder.h"

#include <cstring>

namespace {

// The probability estimation table: for each of the 113 states the LPS
// interval size, the next state after an MPS and after an LPS, and whether an
// LPS exchanges the sense of the MPS.
struct Estimate {
  uint16_t lsz;
  uint8_t nmps;
  uint8_t nlps;
  uint8_t swtch;
};

// Indexed by the low 7 bits of a context's state byte in encode, so every nmps and nlps stays
// below 113; startStripe zeroes the states, so every context starts at entry 0.
constexpr Estimate TABLE[113] = {
    {0x5A1D, 1, 1, 1},     {0x2586, 2, 14, 0},    {0x1114, 3, 16, 0},    {0x080B, 4, 18, 0},
    {0x03D8, 5, 20, 0},    {0x01DA, 6, 23, 0},    {0x00E5, 7, 25, 0},    {0x006F, 8, 28, 0},
    {0x0036, 9, 30, 0},    {0x001A, 10, 33, 0},   {0x000D, 11, 35, 0},   {0x0006, 12, 9, 0},
    {0x0003, 13, 10, 0},   {0x0001, 13, 12, 0},   {0x5A7F, 15, 15, 1},   {0x3F25, 16, 36, 0},
    {0x2CF2, 17, 38, 0},   {0x207C, 18, 39, 0},   {0x17B9, 19, 40, 0},   {0x1182, 20, 42, 0},
    {0x0CEF, 21, 43, 0},   {0x09A1, 22, 45, 0},   {0x072F, 23, 46, 0},   {0x055C, 24, 48, 0},
    {0x0406, 25, 49, 0},   {0x0303, 26, 51, 0},   {0x0240, 27, 52, 0},   {0x01B1, 28, 54, 0},
    {0x0144, 29, 56, 0},   {0x00F5, 30, 57, 0},   {0x00B7, 31, 59, 0},   {0x008A, 32, 60, 0},
    {0x0068, 33, 62, 0},   {0x004E, 34, 63, 0},   {0x003B, 35, 32, 0},   {0x002C, 9, 33, 0},
    {0x5AE1, 37, 37, 1},   {0x484C, 38, 64, 0},   {0x3A0D, 39, 65, 0},   {0x2EF1, 40, 67, 0},
    {0x261F, 41, 68, 0},   {0x1F33, 42, 69, 0},   {0x19A8, 43, 70, 0},   {0x1518, 44, 72, 0},
    {0x1177, 45, 73, 0},   {0x0E74, 46, 74, 0},   {0x0BFB, 47, 75, 0},   {0x09F8, 48, 77, 0},
    {0x0861, 49, 78, 0},   {0x0706, 50, 79, 0},   {0x05CD, 51, 48, 0},   {0x04DE, 52, 50, 0},
    {0x040F, 53, 50, 0},   {0x0363, 54, 51, 0},   {0x02D4, 55, 52, 0},   {0x025C, 56, 53, 0},
    {0x01F8, 57, 54, 0},   {0x01A4, 58, 55, 0},   {0x0160, 59, 56, 0},   {0x0125, 60, 57, 0},
    {0x00F6, 61, 58, 0},   {0x00CB, 62, 59, 0},   {0x00AB, 63, 61, 0},   {0x008F, 32, 61, 0},
    {0x5B12, 65, 65, 1},   {0x4D04, 66, 80, 0},   {0x412C, 67, 81, 0},   {0x37D8, 68, 82, 0},
    {0x2FE8, 69, 83, 0},   {0x293C, 70, 84, 0},   {0x2379, 71, 86, 0},   {0x1EDF, 72, 87, 0},
    {0x1AA9, 73, 87, 0},   {0x174E, 74, 72, 0},   {0x1424, 75, 72, 0},   {0x119C, 76, 74, 0},
    {0x0F6B, 77, 74, 0},   {0x0D51, 78, 75, 0},   {0x0BB6, 79, 77, 0},   {0x0A40, 48, 77, 0},
    {0x5832, 81, 80, 1},   {0x4D1C, 82, 88, 0},   {0x438E, 83, 89, 0},   {0x3BDD, 84, 90, 0},
    {0x34EE, 85, 91, 0},   {0x2EAE, 86, 92, 0},   {0x299A, 87, 93, 0},   {0x2516, 71, 86, 0},
    {0x5570, 89, 88, 1},   {0x4CA9, 90, 95, 0},   {0x44D9, 91, 96, 0},   {0x3E22, 92, 97, 0},
    {0x3824, 93, 99, 0},   {0x32B4, 94, 99, 0},   {0x2E17, 86, 93, 0},   {0x56A8, 96, 95, 1},
    {0x4F46, 97, 101, 0},  {0x47E5, 98, 102, 0},  {0x41CF, 99, 103, 0},  {0x3C3D, 100, 104, 0},
    {0x375E, 93, 99, 0},   {0x5231, 102, 105, 0}, {0x4C0F, 103, 106, 0}, {0x4639, 104, 107, 0},
    {0x415E, 99, 103, 0},  {0x5627, 106, 105, 1}, {0x50E7, 107, 108, 0}, {0x4B85, 103, 109, 0},
    {0x5597, 109, 110, 0}, {0x504F, 107, 111, 0}, {0x5A10, 111, 110, 1}, {0x5522, 109, 112, 0},
    {0x59EB, 111, 112, 1},
};

// Contexts of the typical-prediction pseudo-pixel.
constexpr uint32_t TP_CONTEXT_TWO_LINE = 0x195;
constexpr uint32_t TP_CONTEXT_THREE_LINE = 0x0E5;

// ESC opens every marker written here; emit follows each coded 0xFF with STUFF so coded data
// cannot be read as a marker.
constexpr uint8_t ESC = 0xFF;
constexpr uint8_t SDNORM = 0x02;
constexpr uint8_t NEWLEN = 0x05;
constexpr uint8_t ATMOVE = 0x06;
constexpr uint8_t STUFF = 0x00;

// Phase masks (the low bits of the phase codes).
constexpr int32_t IN_INIT = JBIG_PHASE_INITIALISED & 0xFF;
constexpr int32_t IN_STARTED = JBIG_PHASE_STARTED & 0xFF;
// Phases in which EncodeLine and Finish are accepted.
constexpr int32_t IN_LINES =
    (JBIG_PHASE_BETWEEN_STRIPES | JBIG_PHASE_DATA | JBIG_PHASE_IN_STRIPE) & 0xFF;
// Phases in which MoveAT is accepted; IN_STRIPE is excluded, so AT moves go in only before the
// first line or between stripes.
constexpr int32_t AT_BOUNDARY =
    (JBIG_PHASE_STARTED | JBIG_PHASE_DATA | JBIG_PHASE_BETWEEN_STRIPES) & 0xFF;

// Coding kinds: the AT pixel at its default place, in the current line within
// the 32 pixels kept in a register, or further left.
constexpr int32_t KIND_TWO_LINE = 0;
// Kinds 0 to 2 use the two-line template and 3 to 5 the three-line one; chooseKind adds 1 or 2 for
// the AT fetch and codeLine maps each kind to one codePixels instance.
constexpr int32_t KIND_THREE_LINE = 3;
constexpr int32_t NEAR_AT = 24;

// Only the first error is kept; later failures return it, so callers keep seeing the original
// cause.
int32_t fail(JBIG_Encoder* s, int32_t code) {
  if (s->error == 0) s->error = code;
  return s->error;
}

// The error, or error 3 when the phase is none of the mask's.
int32_t gate(JBIG_Encoder* s, int32_t mask) {
  if (s->error != 0) return s->error;
  // The high bits must read 0x8000 and the low bits must share a flag with mask.
  if ((s->phase & ~0xFF) != 0x8000 || (s->phase & mask) == 0) return fail(s, JBIG_ERROR_PHASE);
  return 0;
}

void discard(JBIG_Encoder*, uint8_t, void*) {}

// Default line source, so EncodeAll stops with JBIG_ERROR_NO_LINE on the first line it asks for.
const uint8_t* noLine(JBIG_Encoder* s, void*) {
  fail(s, JBIG_ERROR_NO_LINE);
  return nullptr;
}

void out(JBIG_Encoder* s, uint8_t byte) {
  // While a byte source holds the slot, nothing is written.
  if (s->slotIsSource == 0) s->output(s, byte, s->outputUser);
}

void out32(JBIG_Encoder* s, uint32_t value) {
  // Big-endian: 0x00000102 goes out as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out(s, static_cast<uint8_t>(value >> shift));
}

// One byte of coded data: 0x00 bytes wait until a nonzero byte follows; 0xFF
// is followed by the stuffing byte.
void emit(JBIG_Encoder* s, uint32_t byte) {
  // Example: 0x12, 0x00, 0x00, 0x34 goes out unchanged, but if the stripe ends after the two
  // zeros, flushCoder drops them.
  if (byte == 0) {
    ++s->heldZeros;
    return;
  }
  for (; s->heldZeros > 0; --s->heldZeros) out(s, 0);
  out(s, static_cast<uint8_t>(byte));
  if (byte == ESC) out(s, STUFF);
}

void byteOut(JBIG_Encoder* s) {
  // Bits 19 and up of c hold the finished byte; bit 8 of temp is set when a carry came in.
  const uint32_t temp = s->c >> 19;
  if (temp > 0xFF) {
    // A carry increments the held byte and turns each stacked 0xFF into 0x00 as it passes through.
    if (s->buffer >= 0) emit(s, static_cast<uint32_t>(s->buffer) + 1);
    for (; s->stackedFF > 0; --s->stackedFF) emit(s, 0x00);
    s->buffer = static_cast<int32_t>(temp & 0xFF);
  } else if (temp == 0xFF) {
    // A 0xFF could still be changed by a later carry, so it is only counted.
    ++s->stackedFF;
  } else {
    // No carry can reach the held byte or the stacked 0xFF bytes any more, so they are released.
    if (s->buffer >= 0) emit(s, static_cast<uint32_t>(s->buffer));
    for (; s->stackedFF > 0; --s->stackedFF) emit(s, 0xFF);
    s->buffer = static_cast<int32_t>(temp);
  }
  s->c &= 0x7FFFF;
}

void renormalise(JBIG_Encoder* s) {
  do {
    // Doubles a and c together until a is at least 0x8000; every 8 shifts, counted down in ct, one
    // byte leaves c through byteOut.
    s->a <<= 1;
    s->c <<= 1;
    if (--s->ct == 0) {
      byteOut(s);
      s->ct = 8;
    }
  } while (s->a < 0x8000);
}

void encode(JBIG_Encoder* s, uint32_t cx, uint32_t pixel) {
  // Bit 7 is the MPS sense and bits 0 to 6 the table index; the byte is updated in place, so the
  // context adapts with each pixel.
  uint8_t& st = s->states[cx];
  const uint32_t index = st & 0x7F;
  uint32_t mps = st >> 7;
  const Estimate& e = TABLE[index];
  s->a -= e.lsz;
  // When the MPS share a is at least lsz, the LPS takes the lsz part above it (c moves past a);
  // otherwise the shares are exchanged and the LPS keeps a. Renormalisation always follows.
  if (pixel != mps) {
    if (s->a >= e.lsz) {
      s->c += s->a;
      s->a = e.lsz;
    }
    if (e.swtch != 0) mps ^= 1;
    st = static_cast<uint8_t>(mps << 7 | e.nlps);
    renormalise(s);
    return;
  }
  // An MPS leaving a at or above 0x8000 changes neither state nor scale: a = 0x10000 and lsz =
  // 0x5A1D give 0xA5E3.
  if (s->a >= 0x8000) return;
  // When the MPS share is smaller than lsz, the MPS takes the lsz part above it instead.
  if (s->a < e.lsz) {
    s->c += s->a;
    s->a = e.lsz;
  }
  st = static_cast<uint8_t>(mps << 7 | e.nmps);
  renormalise(s);
}

void initCoder(JBIG_Encoder* s) {
  // a spans the whole interval at first; ct = 11 delays the first byteOut by 11 shifts, and buffer
  // = -1 means no byte is held.
  s->a = 0x10000;
  s->c = 0;
  s->ct = 11;
  s->stackedFF = 0;
  s->heldZeros = 0;
  s->buffer = -1;
}

// Ends the coded data of a stripe; zero bytes still held are dropped.
void flushCoder(JBIG_Encoder* s) {
  // temp is the largest multiple of 0x10000 not above the interval's top, c + a - 1; if it lies
  // below c, temp + 0x8000 is taken, keeping the final value inside the interval with many low
  // zero bits.
  const uint32_t temp = (s->a - 1 + s->c) & 0xFFFF0000u;
  s->c = temp < s->c ? temp + 0x8000 : temp;
  // The two byteOut calls move out the remaining bits of c, after which the held byte and stacked
  // 0xFF bytes can be released.
  s->c <<= s->ct;
  byteOut(s);
  s->c <<= 8;
  byteOut(s);
  if (s->buffer >= 0) emit(s, static_cast<uint32_t>(s->buffer));
  for (; s->stackedFF > 0; --s->stackedFF) emit(s, 0xFF);
  s->buffer = -1;
  s->heldZeros = 0;
}

// Rounds up: xd = 13 gives 2 bytes.
uint32_t lineBytes(const JBIG_Encoder* s) { return (s->xd + 7) / 8; }

// back 0, 1 and 2 give lines y, y - 1 and y - 2 because EncodeLine moves current by 2 (mod 3)
// after each line.
int32_t lineIndex(const JBIG_Encoder* s, int32_t back) { return (s->current + back) % 3; }

// A pixel of a line buffer at x >= 0 (bytes past the line are 0).
inline uint32_t bitAt(const uint8_t* line, int64_t x) {
  // Bit 7 of a byte is its leftmost pixel; x = 9 reads bit 6 of byte 1.
  return (line[x >> 3] >> (7 - (x & 7))) & 1u;
}

// Codes the pixels of the current line with the template and AT fetch given.
// At: 0 the default place, 1 within the 32 pixels of the current-line
// register, 2 anywhere to the left.
template <bool TwoLine, int At>
void codePixels(JBIG_Encoder* s) {
  const uint8_t* cur = s->lines[lineIndex(s, 0)];
  const uint8_t* up1 = s->lines[lineIndex(s, 1)];
  const uint8_t* up2 = s->lines[lineIndex(s, 2)];
  const int64_t width = s->xd;
  const int32_t tx = s->tx;
  // r2: line y - 2 up to x + 1; r1: line y - 1 up to x + 2; r0: line y up to x - 1.
  uint32_t r2 = bitAt(up2, 0) << 1 | bitAt(up2, 1);
  uint32_t r1 = bitAt(up1, 0) << 2 | bitAt(up1, 1) << 1 | bitAt(up1, 2);
  uint32_t r0 = 0;
  for (int64_t x = 0; x < width; ++x) {
    uint32_t atPixel = 0;
    // Bit tx - 1 of r0 is pixel x - tx: x = 10 and tx = 3 read pixel 7, and x < tx reads a 0 never
    // shifted in.
    if constexpr (At == 1) atPixel = r0 >> (tx - 1) & 1u;
    if constexpr (At == 2) atPixel = x >= tx ? bitAt(cur, x - tx) : 0;
    uint32_t cx;
    // Each context has 10 bits. With an AT pixel, both templates give up pixel x + 2 of line y - 1
    // for it; the two-line template adds 4 pixels of line y, the three-line one 3 pixels of line y
    // - 2 and 2 of line y.
    if constexpr (TwoLine)
      cx = At == 0 ? (r1 & 0x3F) << 4 | (r0 & 0xF)
                   : (r1 >> 1 & 0x1F) << 5 | atPixel << 4 | (r0 & 0xF);
    else
      cx = At == 0 ? (r2 & 7) << 7 | (r1 & 0x1F) << 2 | (r0 & 3)
                   : (r2 & 7) << 7 | (r1 >> 1 & 0xF) << 3 | atPixel << 2 | (r0 & 3);
    const uint32_t pixel = bitAt(cur, x);
    encode(s, cx, pixel);
    // Shifting in pixel x, x + 3 and x + 2 keeps the register layout true for x + 1.
    r0 = r0 << 1 | pixel;
    r1 = r1 << 1 | bitAt(up1, x + 3);
    r2 = r2 << 1 | bitAt(up2, x + 2);
  }
}

void codeLine(JBIG_Encoder* s) {
  // Any kind above 4 takes the three-line far-AT case.
  switch (s->kind) {
    case 0: return codePixels<true, 0>(s);
    case 1: return codePixels<true, 1>(s);
    case 2: return codePixels<true, 2>(s);
    case 3: return codePixels<false, 0>(s);
    case 4: return codePixels<false, 1>(s);
    default: return codePixels<false, 2>(s);
  }
}

void chooseKind(JBIG_Encoder* s) {
  // With LRLTWO set, tx = 10 gives kind 1 and tx = 40 kind 2; without it 4 and 5; tx = 0 keeps the
  // default place.
  const int32_t base = (s->options & JBIG_OPTION_LRLTWO) != 0 ? KIND_TWO_LINE : KIND_THREE_LINE;
  if (s->tx == 0)
    s->kind = base;
  else if (s->tx > 0 && s->tx <= NEAR_AT)
    s->kind = base + 1;
  else
    s->kind = base + 2;
}

void ask(JBIG_Encoder* s, int32_t index, uint32_t current, uint32_t* answer) {
  // Without a hook *answer keeps what the caller put there, which is the fallback value.
  if (s->hook != nullptr) s->hook(s, index, current, answer, s->hookUser);
}

// Negotiation, then the checks of the header parameters.
int32_t normalise(JBIG_Encoder* s) {
  // Each answer replaces the field even over a setter's value, so without a hook mx becomes 127,
  // my, dl and d 0, and VLENGTH is switched on. A zero yd or l0 is proposed as 0xFFFFFFFF, and in
  // mode 1 l0 is proposed as 128.
  if (s->negotiate != 0) {
    uint32_t v = 0;
    ask(s, JBIG_ASK_DL, s->dl, &v);
    s->dl = static_cast<uint8_t>(v);
    v = 0;
    ask(s, JBIG_ASK_D, s->d, &v);
    s->d = static_cast<uint8_t>(v);
    v = s->mode == 3 ? s->p : 1;
    ask(s, JBIG_ASK_P, s->p, &v);
    s->p = static_cast<uint8_t>(v);
    v = s->xd;
    ask(s, JBIG_ASK_XD, s->xd, &v);
    s->xd = v;
    v = s->yd == 0 ? 0xFFFFFFFFu : s->yd;
    ask(s, JBIG_ASK_YD, s->yd, &v);
    s->yd = v;
    v = s->mode == 1 ? 128 : s->l0 == 0 ? 0xFFFFFFFFu : s->l0;
    ask(s, JBIG_ASK_L0, s->l0, &v);
    s->l0 = v;
    v = 127;
    ask(s, JBIG_ASK_MX, s->mx, &v);
    // Answers above 255 saturate instead of wrapping, so 300 becomes 255 and then fails the MX
    // check.
    s->mx = static_cast<uint8_t>(v > 255 ? 255 : v);
    v = 0;
    ask(s, JBIG_ASK_MY, s->my, &v);
    s->my = static_cast<uint8_t>(v > 255 ? 255 : v);
    v = 1;
    ask(s, JBIG_ASK_VLENGTH, (s->options & JBIG_OPTION_VLENGTH) != 0 ? 1 : 0, &v);
    if (v != 0)
      s->options |= JBIG_OPTION_VLENGTH;
    else
      s->options &= static_cast<uint8_t>(~JBIG_OPTION_VLENGTH);
  }
  if (s->dl != 0) return fail(s, JBIG_ERROR_DL);
  if (s->d != 0) return fail(s, JBIG_ERROR_D);
  if (s->mode != 3 && s->p != 1) return fail(s, JBIG_ERROR_P);
  if (s->xd == 0 || s->xd > JBIG_MAX_WIDTH) return fail(s, JBIG_ERROR_XD);
  if (s->yd == 0) return fail(s, JBIG_ERROR_YD);
  if (s->l0 == 0) return fail(s, JBIG_ERROR_L0);
  if (s->mx > 127) return fail(s, JBIG_ERROR_MX);
  if (s->my > 0) return fail(s, JBIG_ERROR_MY);
  // headerYd keeps the length the header carries, before SetNewLength can shrink yd.
  s->headerYd = s->yd;
  return 0;
}

void writeHeader(JBIG_Encoder* s) {
  // dl, d, p, a zero byte, then xd, yd and l0 as big-endian words, then mx, my, order and options;
  // ReadHeader reads this layout.
  out(s, s->dl);
  out(s, s->d);
  out(s, s->p);
  out(s, 0);
  out32(s, s->xd);
  out32(s, s->yd);
  out32(s, s->l0);
  out(s, s->mx);
  out(s, s->my);
  out(s, s->order);
  out(s, s->options);
}

// The stripe start: the plane state for the first stripe, the coder for every one.
void startStripe(JBIG_Encoder* s) {
  // Later stripes keep the adapted states, AT place, TP state and the real lines above; the coder
  // restarts for every stripe because flushCoder ends each one.
  if (s->firstStripe != 0) {
    s->ltp = 1;
    s->tx = 0;
    s->ty = 0;
    std::memset(s->states, 0, sizeof(s->states));
    std::memset(s->lines[lineIndex(s, 1)], 0, sizeof(s->lines[0]));
    std::memset(s->lines[lineIndex(s, 2)], 0, sizeof(s->lines[0]));
  }
  initCoder(s);
  s->phase = JBIG_PHASE_IN_STRIPE;
}

void applyAtRequests(JBIG_Encoder* s, uint32_t lineInStripe) {
  // MoveAT keeps at[] sorted by line, so due requests sit in front; several for one line apply in
  // turn and the last wins.
  while (s->atCount > 0 && s->at[0].line == lineInStripe) {
    s->tx = s->at[0].tx;
    s->ty = s->at[0].ty;
    std::memmove(&s->at[0], &s->at[1], sizeof(JBIG_AtRequest) * (JBIG_MAX_AT_REQUESTS - 1));
    --s->atCount;
  }
}

void endStripe(JBIG_Encoder* s, uint32_t n) {
  flushCoder(s);
  out(s, ESC);
  out(s, SDNORM);
  const uint64_t lastComplete = static_cast<uint64_t>(s->yd / s->l0) * s->l0;
  if ((s->options & JBIG_OPTION_VLENGTH) != 0 && lastComplete > 0 && n == lastComplete - 1) {
    out(s, ESC);
    out(s, NEWLEN);
    out32(s, s->yd);
  }
  // Requests for lines the stripe did not reach lapse with it.
  s->atCount = 0;
  s->phase = JBIG_PHASE_BETWEEN_STRIPES;
}

}  // namespace

int32_t JBIG_Encoder_Init(JBIG_Encoder* s, int32_t mode, int32_t major, int32_t minor,
                          int32_t recordBytes) {
  // With no record no error can be stored, so the code is only returned.
  if (s == nullptr) return JBIG_ERROR_VERSION;
  if (major != JBIG_VERSION_MAJOR || minor != JBIG_VERSION_MINOR ||
      recordBytes != JBIG_ENCODER_RECORD_BYTES) {
    fail(s, JBIG_ERROR_VERSION);
    return JBIG_ERROR_VERSION;
  }
  if (mode == 3) {
    fail(s, JBIG_ERROR_MODE);
    return JBIG_ERROR_MODE;
  }
  // Every field not assigned below starts at 0, including current, the hook and the AT queue.
  std::memset(static_cast<void*>(s), 0, sizeof(JBIG_Encoder));
  s->mode = mode;
  s->kind = KIND_THREE_LINE;
  s->p = 1;
  s->xd = 1;
  s->yd = 1;
  s->l0 = 128;
  s->firstStripe = 1;
  s->ltp = 1;
  s->buffer = -1;
  s->phase = JBIG_PHASE_INITIALISED;
  s->output = discard;
  s->lineSource = noLine;
  return 0;
}

namespace {

// Runs a setter in the phase after Init.
template <typename Store>
int32_t setter(JBIG_Encoder* s, Store store) {
  // Setters work only before Start or StartData and store without checks; normalise checks the
  // values later.
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, IN_INIT) != 0) return s->error;
  store();
  return 0;
}

}  // namespace

int32_t JBIG_Encoder_SetOutput(JBIG_Encoder* s, JBIG_OutputCallback callback, void* user) {
  return setter(s, [&] {
    // Clearing slotIsSource lets out deliver bytes again after a byte source; both share
    // outputUser.
    s->output = callback != nullptr ? callback : discard;
    s->slotIsSource = 0;
    s->outputUser = user;
  });
}

int32_t JBIG_Encoder_SetLineSource(JBIG_Encoder* s, JBIG_LineSource source, void* user) {
  return setter(s, [&] {
    s->lineSource = source != nullptr ? source : noLine;
    s->lineSourceUser = user;
  });
}

int32_t JBIG_Encoder_SetByteSource(JBIG_Encoder* s, JBIG_ByteSource source, void* user) {
  return setter(s, [&] {
    // A null source restores the discard output; a non-null one sets slotIsSource, which silences
    // out.
    if (source == nullptr) {
      s->output = discard;
      s->slotIsSource = 0;
    } else {
      s->byteSource = source;
      s->slotIsSource = 1;
    }
    s->outputUser = user;
  });
}

int32_t JBIG_Encoder_SetImageSize(JBIG_Encoder* s, uint32_t xd, uint32_t yd) {
  return setter(s, [&] {
    s->xd = xd;
    s->yd = yd;
  });
}

int32_t JBIG_Encoder_SetStripeLines(JBIG_Encoder* s, uint32_t l0) {
  return setter(s, [&] { s->l0 = l0; });
}

int32_t JBIG_Encoder_SetPlanes(JBIG_Encoder* s, uint32_t p) {
  return setter(s, [&] { s->p = static_cast<uint8_t>(p > 255 ? 255 : p); });
}

int32_t JBIG_Encoder_SetMX(JBIG_Encoder* s, uint32_t mx) {
  return setter(s, [&] { s->mx = static_cast<uint8_t>(mx > 255 ? 255 : mx); });
}

int32_t JBIG_Encoder_SetOrder(JBIG_Encoder* s, uint8_t order) {
  return setter(s, [&] { s->order = order; });
}

int32_t JBIG_Encoder_SetOptions(JBIG_Encoder* s, uint8_t options) {
  return setter(s, [&] { s->options = options; });
}

int32_t JBIG_Encoder_SetNegotiation(JBIG_Encoder* s, int32_t on) {
  return setter(s, [&] { s->negotiate = on != 0 ? 1 : 0; });
}

int32_t JBIG_Encoder_SetNegotiationHook(JBIG_Encoder* s, JBIG_NegotiationHook hook, void* user) {
  // Unlike the other setters, this runs in any phase, so MoveAT can negotiate through a newly set
  // hook.
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (s->error != 0) return s->error;
  s->hook = hook;
  s->hookUser = user;
  return 0;
}

int32_t JBIG_Encoder_Start(JBIG_Encoder* s) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, IN_INIT) != 0) return s->error;
  // Values are negotiated and checked before any byte goes out, so a failed check writes nothing.
  if (normalise(s) != 0) return s->error;
  writeHeader(s);
  s->phase = JBIG_PHASE_STARTED;
  return 0;
}

int32_t JBIG_Encoder_StartData(JBIG_Encoder* s) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, IN_INIT | IN_STARTED) != 0) return s->error;
  // Straight after Init the values are still negotiated and checked, but no header is written.
  if (s->phase == JBIG_PHASE_INITIALISED) {
    if (normalise(s) != 0) return s->error;
    s->phase = JBIG_PHASE_STARTED;
  }
  s->phase = JBIG_PHASE_DATA;
  return 0;
}

int32_t JBIG_Encoder_EncodeLine(JBIG_Encoder* s, const uint8_t* line) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, IN_LINES) != 0) return s->error;
  const uint32_t n = s->linesDone;
  // Lines beyond yd, including after SetNewLength shortened it, are ignored with success.
  if (n >= s->yd) return 0;
  if (line == nullptr) return fail(s, JBIG_ERROR_NO_LINE);
  if (n == 0) s->phase = JBIG_PHASE_DATA;
  // Example: l0 = 128 and n = 130 give 2; 0 starts a stripe.
  const uint32_t inStripe = n % s->l0;
  if (inStripe == 0) startStripe(s);
  applyAtRequests(s, inStripe);
  chooseKind(s);
  uint8_t* cur = s->lines[lineIndex(s, 0)];
  const uint32_t bytes = lineBytes(s);
  std::memcpy(cur, line, bytes);
  // Clears padding bits so they cannot enter contexts or the TP compare: xd = 13 gives mask 0xFF00
  // >> 5, whose low byte 0xF8 keeps the 5 pixels.
  if ((s->xd & 7) != 0) cur[bytes - 1] &= static_cast<uint8_t>(0xFF00 >> (s->xd & 7));
  bool code = true;
  if ((s->options & JBIG_OPTION_TPBON) != 0) {
    // lntp is 1 when the line differs from the one above; the pseudo-pixel is 1 when lntp equals
    // the previous line's value in ltp. A blank first line matches the zeroed line above, codes 0
    // against ltp = 1, and is skipped.
    const int32_t lntp = std::memcmp(cur, s->lines[lineIndex(s, 1)], bytes) != 0 ? 1 : 0;
    const uint32_t slntp = (lntp ^ s->ltp) == 0 ? 1 : 0;
    encode(s,
           (s->options & JBIG_OPTION_LRLTWO) != 0 ? TP_CONTEXT_TWO_LINE : TP_CONTEXT_THREE_LINE,
           slntp);
    s->ltp = lntp;
    code = lntp != 0;
  }
  if (code) codeLine(s);
  // A stripe ends at its l0-th line or the image's last line, whichever comes first.
  const bool stripeEnds = inStripe == s->l0 - 1 || n == s->yd - 1;
  if (stripeEnds) endStripe(s, n);
  // Rotate: the current line becomes the previous one.
  s->current = (s->current + 2) % 3;
  s->linesDone = n + 1;
  if (stripeEnds) {
    // Cleared here so startStripe resets the plane state only once.
    s->firstStripe = 0;
    ++s->stripe;
  }
  return 0;
}

int32_t JBIG_Encoder_Finish(JBIG_Encoder* s) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, IN_LINES) != 0) return s->error;
  // The stripe holding line yd - 1 was already ended in EncodeLine; this only changes the phase.
  s->phase = JBIG_PHASE_FINISHED;
  return 0;
}

int32_t JBIG_Encoder_EncodeAll(JBIG_Encoder* s) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (JBIG_Encoder_StartData(s) != 0) return s->error;
  // yd is re-read each pass, so a SetNewLength from the line source ends the loop early.
  while (s->linesDone < s->yd) {
    const uint8_t* line = s->lineSource(s, s->lineSourceUser);
    // An error the line source records with SetError stops the loop before its line is used.
    if (s->error != 0) return s->error;
    if (line == nullptr) return fail(s, JBIG_ERROR_NO_LINE);
    if (JBIG_Encoder_EncodeLine(s, line) != 0) return s->error;
  }
  return JBIG_Encoder_Finish(s);
}

int32_t JBIG_Encoder_MoveAT(JBIG_Encoder* s, uint32_t line, int32_t tx) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, AT_BOUNDARY) != 0) return s->error;
  if (s->linesDone >= s->yd) return fail(s, JBIG_ERROR_PHASE);
  uint32_t askedLine = line;
  uint32_t askedTx = static_cast<uint32_t>(tx);
  uint32_t askedTy = 0;
  if (s->negotiate != 0) {
    ask(s, JBIG_ASK_AT_LINE, line, &askedLine);
    ask(s, JBIG_ASK_AT_TX, static_cast<uint32_t>(tx), &askedTx);
    ask(s, JBIG_ASK_AT_TY, 0, &askedTy);
  }
  // Answers are read back as signed, so a negative tx survives the unsigned negotiation.
  const int32_t x = static_cast<int32_t>(askedTx);
  const int32_t y = static_cast<int32_t>(askedTy);
  if (s->atCount >= JBIG_MAX_AT_REQUESTS) return fail(s, JBIG_ERROR_AT_COUNT);
  // With ty 0, tx must be 0 or from 5 (two-line) or 3 (three-line) up to mx; negatives need a
  // nonzero ty.
  const int32_t low = y != 0 ? -static_cast<int32_t>(s->mx) : 0;
  const bool twoLine = (s->options & JBIG_OPTION_LRLTWO) != 0;
  if (x < low || x > s->mx || (twoLine && x >= 1 && x <= 4) || (!twoLine && x >= 1 && x <= 2))
    return fail(s, JBIG_ERROR_AT_TX);
  if (y < 0 || y > s->my) return fail(s, JBIG_ERROR_AT_TY);
  int32_t i = s->atCount;
  // Insertion keeps equal lines in call order, which the last-wins rule of applyAtRequests depends
  // on; the count check keeps index atCount inside the array.
  while (i > 0 && s->at[i - 1].line > askedLine) {
    s->at[i] = s->at[i - 1];
    --i;
  }
  s->at[i] = JBIG_AtRequest{askedLine, x, y};
  ++s->atCount;
  // The marker goes out at once; line counts within the next stripe, since applyAtRequests
  // compares it with n % l0.
  out(s, ESC);
  out(s, ATMOVE);
  out32(s, askedLine);
  out(s, static_cast<uint8_t>(x));
  out(s, static_cast<uint8_t>(y));
  return 0;
}

int32_t JBIG_Encoder_SetNewLength(JBIG_Encoder* s, uint32_t yd) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (s->error != 0) return s->error;
  if ((s->options & JBIG_OPTION_VLENGTH) == 0) return fail(s, JBIG_ERROR_NEWLEN);
  if (yd == 0) return fail(s, JBIG_ERROR_YD);
  if (s->phase != JBIG_PHASE_INITIALISED && yd != s->yd) {
    // Once the header is out the image can only grow shorter, and only while
    // the stripe that carries NEWLEN is still to come.
    const uint64_t lastComplete = static_cast<uint64_t>(yd / s->l0) * s->l0;
    // Example: l0 = 128 and 200 lines done: 300 gives 256 > 200 and passes, 250 gives 128 and
    // fails.
    if (yd > s->yd || s->phase == JBIG_PHASE_FINISHED || lastComplete <= s->linesDone)
      return fail(s, JBIG_ERROR_YD);
  }
  s->yd = yd;
  return 0;
}

int32_t JBIG_Encoder_SetError(JBIG_Encoder* s, int32_t code) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  // A callback can stop EncodeAll or ReadHeader this way; the code is kept only if no error exists
  // yet.
  return fail(s, code);
}

int32_t JBIG_Encoder_PushBack(JBIG_Encoder* s, uint8_t byte) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (s->error != 0) return s->error;
  // ReadHeader takes these bytes newest first.
  if (s->pushBackCount >= JBIG_PUSH_BACK_BYTES) return fail(s, JBIG_ERROR_PHASE);
  s->pushBack[s->pushBackCount++] = byte;
  return 0;
}

int32_t JBIG_Encoder_ReadHeader(JBIG_Encoder* s) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (gate(s, IN_INIT) != 0) return s->error;
  uint8_t h[JBIG_HEADER_BYTES];
  // Bytes come from push-back first, then the byte source; no byte source or a negative value
  // fails with JBIG_ERROR_NO_LINE, and byte 3 is read but not stored.
  for (uint8_t& b : h) {
    if (s->pushBackCount > 0) {
      b = s->pushBack[--s->pushBackCount];
      continue;
    }
    const int32_t value = s->slotIsSource != 0 ? s->byteSource(s, s->outputUser) : -1;
    if (s->error != 0) return s->error;
    if (value < 0) return fail(s, JBIG_ERROR_NO_LINE);
    b = static_cast<uint8_t>(value);
  }
  auto word = [&](int32_t at) {
    return static_cast<uint32_t>(h[at]) << 24 | static_cast<uint32_t>(h[at + 1]) << 16 |
           static_cast<uint32_t>(h[at + 2]) << 8 | h[at + 3];
  };
  s->dl = h[0];
  s->d = h[1];
  s->p = h[2];
  s->xd = word(4);
  s->yd = word(8);
  s->l0 = word(12);
  s->mx = h[16];
  s->my = h[17];
  s->order = h[18];
  s->options = h[19];
  // Only xd and yd are checked; the rest is stored as read.
  if (s->xd == 0 || s->xd > JBIG_MAX_WIDTH) return fail(s, JBIG_ERROR_XD);
  if (s->yd == 0) return fail(s, JBIG_ERROR_YD);
  return 0;
}

int32_t JBIG_Encoder_CopyCurrentLine(JBIG_Encoder* s, uint8_t* out) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (s->error != 0) return s->error;
  // After EncodeLine rotates, index 0 is the buffer the next EncodeLine overwrites, not the line
  // just coded.
  if (out != nullptr) std::memcpy(out, s->lines[lineIndex(s, 0)], lineBytes(s));
  return 0;
}

int32_t JBIG_Encoder_RepeatPreviousLine(JBIG_Encoder* s) {
  if (s == nullptr) return JBIG_ERROR_PHASE;
  if (s->error != 0) return s->error;
  std::memcpy(s->lines[lineIndex(s, 0)], s->lines[lineIndex(s, 1)], lineBytes(s));
  return 0;
}

namespace {

template <typename Read>
uint32_t query(const JBIG_Encoder* s, Read read) {
  // A null record or any recorded error makes the getter return 0.
  if (s == nullptr || s->error != 0) return 0;
  return read();
}

bool imageDone(const JBIG_Encoder* s) { return s->linesDone >= s->yd; }

}  // namespace

uint32_t JBIG_Encoder_GetXD(const JBIG_Encoder* s) {
  return query(s, [&] { return s->xd; });
}
uint32_t JBIG_Encoder_GetYD(const JBIG_Encoder* s) {
  return query(s, [&] { return s->yd; });
}
uint32_t JBIG_Encoder_GetLineBytes(const JBIG_Encoder* s) {
  return query(s, [&] { return lineBytes(s); });
}
uint32_t JBIG_Encoder_GetL0(const JBIG_Encoder* s) {
  return query(s, [&] { return s->l0; });
}
uint32_t JBIG_Encoder_GetP(const JBIG_Encoder* s) {
  return query(s, [&] { return static_cast<uint32_t>(s->p); });
}
uint32_t JBIG_Encoder_GetMX(const JBIG_Encoder* s) {
  return query(s, [&] { return static_cast<uint32_t>(s->mx); });
}
uint32_t JBIG_Encoder_GetPlane(const JBIG_Encoder* s) {
  return query(s, [&] { return static_cast<uint32_t>(s->plane); });
}
uint32_t JBIG_Encoder_GetStripe(const JBIG_Encoder* s) {
  return query(s, [&] { return s->stripe; });
}
uint32_t JBIG_Encoder_GetStripeLinesDone(const JBIG_Encoder* s) {
  // After the last line, l0 is reported instead of the modulo's 0: yd = 256 and l0 = 128 give 128.
  return query(s, [&] { return imageDone(s) ? s->l0 : s->linesDone % s->l0; });
}
uint32_t JBIG_Encoder_GetLinesDone(const JBIG_Encoder* s) {
  return query(s, [&] { return imageDone(s) ? s->yd : s->linesDone; });
}
uint32_t JBIG_Encoder_GetOrder(const JBIG_Encoder* s) {
  return query(s, [&] { return static_cast<uint32_t>(s->order); });
}
uint32_t JBIG_Encoder_GetOptions(const JBIG_Encoder* s) {
  return query(s, [&] { return static_cast<uint32_t>(s->options); });
}
int32_t JBIG_Encoder_GetError(const JBIG_Encoder* s) { return s == nullptr ? 0 : s->error; }
