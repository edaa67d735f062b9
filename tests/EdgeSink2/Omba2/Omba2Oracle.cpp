/*
 * Reference decoder for the plane streams. It reads bits most significant first, parses the prefix
 * codes for order symbols, run lengths, errors and tags, and rebuilds each line's units and tags
 * through a move-to-front list of five predictors. Omba2Decode chooses from layout and pixel type
 * how many planes there are and which steps a literal reads. Decoder then walks the lines and
 * throws Failure on malformed input, which run() turns into an error text. TakePlaneFileHeader
 * checks and strips a 16-byte big-endian header.
 */
#include "EdgeSink2/Omba2/Omba2Oracle.h"

#include <algorithm>
#include <utility>

namespace {

// Margins of fill units let the predictors read x - 1, x + 1, x + 2 or x - farDistance without
// bounds checks, so farDistance may be at most LEFT.
constexpr int32_t LEFT = 32;   // units kept left of x = 0
constexpr int32_t RIGHT = 3;   // and right of the last unit
// The longest code readRun can give (674 + 16383); a run of exactly this length leaves exclusion
// off.
constexpr int32_t LONGEST = 17057;

struct Failure {
  std::string text;
};

class Bits {
 public:
  explicit Bits(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool failed() const { return failed_; }
  // Reading past the end yields 0 and only sets a flag, so check() has to run after each read to
  // turn it into a failure.
  uint32_t bit() {
    if (position_ >= bytes_.size() * 8) {
      failed_ = true;
      return 0;
    }
    // Position 0 is bit 7 of byte 0.
    uint32_t b = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
    ++position_;
    return b;
  }
  uint32_t bits(int n) {
    uint32_t v = 0;
    // The first bit read ends up most significant: bits 1, 0 give 2.
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  // The rest of the last byte must be 1-bits and nothing may follow.
  bool endsHere() {
    // Padding rule: every stream ends with 1-bits up to a byte boundary.
    while (position_ % 8 != 0)
      if (bit() != 1) return false;
    return !failed_ && position_ == bytes_.size() * 8;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t position_ = 0;
  bool failed_ = false;
};

// What a literal carries, in stream order.
struct Step {
  enum Kind { ERROR, TAG2, TAG3, TAG_AS_ERROR } kind;
  int32_t byte;    // for ERROR
  int32_t reader;  // which stream
};

// A 3-bit prefix: 0, 1 and 2 give 0, 1 and -1. 3 to 6 read a sign bit, then offsets for magnitudes
// 2–3, 4–7, 8–15 and 16–47. Prefix 7 reads one more bit to choose 48–79 or 80–143. Example: prefix
// 4, sign 1, bits 10 gives -(4 + 2) = -6.
int32_t readError(Bits& in) {
  const uint32_t a = in.bits(3);
  if (a == 0) return 0;
  if (a == 1) return 1;
  if (a == 2) return -1;
  int32_t magnitude;
  uint32_t negative;
  if (a == 3) {
    negative = in.bit();
    magnitude = 2 + static_cast<int32_t>(in.bits(1));
  } else if (a == 4) {
    negative = in.bit();
    magnitude = 4 + static_cast<int32_t>(in.bits(2));
  } else if (a == 5) {
    negative = in.bit();
    magnitude = 8 + static_cast<int32_t>(in.bits(3));
  } else if (a == 6) {
    negative = in.bit();
    magnitude = 16 + static_cast<int32_t>(in.bits(5));
  } else if (in.bit() == 0) {
    negative = in.bit();
    magnitude = 48 + static_cast<int32_t>(in.bits(5));
  } else {
    negative = in.bit();
    magnitude = 80 + static_cast<int32_t>(in.bits(6));
  }
  return negative != 0 ? -magnitude : magnitude;
}

// Unary: 0 gives 0, 10 gives 1, 110 gives 2, 111 gives 3.
int32_t readTag2(Bits& in) {
  if (in.bit() == 0) return 0;
  if (in.bit() == 0) return 1;
  return in.bit() == 0 ? 2 : 3;
}

// 0 gives 0, 1 then 00 gives 1, and otherwise 2q plus one bit gives 2 to 7.
int32_t readTag3(Bits& in) {
  if (in.bit() == 0) return 0;
  const uint32_t q = in.bits(2);
  if (q == 0) return 1;
  return static_cast<int32_t>(2 * q + in.bit());
}

// The table swaps the two shortest codes. A single 0 is match 0 in table 0 and a literal (5) in
// table 1, and 10 is the other one. 110 gives 1, and 111 plus two bits gives 2, 3, 4 or 6.
int32_t readOrder(Bits& in, int32_t table) {
  if (in.bit() == 0) return table == 0 ? 0 : 5;
  if (in.bit() == 0) return table == 0 ? 5 : 0;
  if (in.bit() == 0) return 1;
  static const int32_t LAST[4] = {2, 3, 4, 6};
  return LAST[in.bits(2)];
}

// 00 gives 1, 01 gives 2–3, 100 gives 4–5, 101 gives 6–9 and 110 gives 10–25. 111 takes a 3-bit
// group whose base plus extra bits covers 26 onward without gaps, since each base is the previous
// one plus 2^extra (162 + 512 = 674). Group 7 reaches 674 + 16383 = LONGEST.
int32_t readRun(Bits& in) {
  const uint32_t p = in.bits(2);
  if (p == 0) return 1;
  if (p == 1) return 2 + static_cast<int32_t>(in.bit());
  const uint32_t q = in.bit();
  if (p == 2) return q == 0 ? 4 + static_cast<int32_t>(in.bit()) : 6 + static_cast<int32_t>(in.bits(2));
  if (q == 0) return 10 + static_cast<int32_t>(in.bits(4));
  static const int32_t BASE[8] = {26, 34, 42, 50, 66, 98, 162, 674};
  static const int32_t EXTRA[8] = {3, 3, 3, 4, 5, 6, 9, 14};
  const uint32_t g = in.bits(3);
  return BASE[g] + static_cast<int32_t>(in.bits(EXTRA[g]));
}

using Unit = std::array<uint8_t, 4>;

// Decodes the symbol sequence of one stream set: symbols from reader 0,
// literal contents by the steps.
class Decoder {
 public:
  // Reader 0 carries the order symbols, and each step names the reader its literal component comes
  // from.
  Decoder(const Omba2OracleSetup& s, std::vector<Bits*> readers, std::vector<Step> steps)
      : s_(s), readers_(std::move(readers)), steps_(std::move(steps)) {
    // Keeps the low tagBits bits: tagBits 3 gives 0x07. Out-of-range values give 0, which keeps
    // every tag 0.
    tagMask_ = s.tagBits >= 1 && s.tagBits <= 8 ? 0xFF >> (8 - s.tagBits) : 0;
    fillUnit_ = {static_cast<uint8_t>(s.fill), static_cast<uint8_t>(s.fill),
                 static_cast<uint8_t>(s.fill), static_cast<uint8_t>(s.fill)};
    // The margin tag is all ones only when the fill is 0xFF.
    fillTag_ = (s.fill == 0xFF ? 0xFF : 0) & tagMask_;
  }

  Omba2OracleImage run() {
    Omba2OracleImage image;
    try {
      decode(image);
      image.ok = true;
    } catch (const Failure& f) {
      image.error = f.text;
    }
    return image;
  }

 private:
  [[noreturn]] void fail(const std::string& text) { throw Failure{text}; }
  void check() {
    for (Bits* r : readers_)
      if (r->failed()) fail("stream ends early");
  }

  void decode(Omba2OracleImage& image) {
    const int32_t width = LEFT + s_.units + RIGHT;
    // Both line buffers carry the margins. The first line predicts from an all-fill previous line.
    std::vector<Unit> prev(width, fillUnit_), cur(width, fillUnit_);
    std::vector<int32_t> prevTag(width, fillTag_), curTag(width, fillTag_);
    // Predictor numbers in move-to-front order; a match symbol chooses a position in this list.
    int32_t mtf[5] = {0, 1, 2, 3, 4};
    bool exclusion = false;
    int32_t table = 0;
    int32_t predictor = -1;
    int32_t pending = 0;
    Bits& symbols = *readers_[0];
    for (int32_t y = 0; y < s_.height; ++y) {
      std::fill(cur.begin(), cur.end(), fillUnit_);
      std::fill(curTag.begin(), curTag.end(), fillTag_);
      for (int32_t x = 0; x < s_.units; ++x) {
        const int32_t i = LEFT + x;
        bool literal = false;
        // Table switches use up no unit, so symbols are read until a run is pending or a literal
        // has been placed.
        while (pending == 0 && !literal) {
          const int32_t symbol = readOrder(symbols, table);
          check();
          if (symbol == 6) {
            // Inside the image a switch code must be followed by 0; a 1 is the start of the end of
            // image.
            if (symbols.bit() != 0) fail("end of image inside the image");
            check();
            table ^= 1;
            ++image.switches;
          } else if (symbol == 5) {
            literalAt(cur, curTag, i);
            exclusion = false;
            literal = true;
            ++image.literals;
          } else {
            // After a run shorter than LONGEST, the predictor just used sits in front and is
            // skipped. Symbol 0 then means position 1, and symbol 4 would mean position 5, which
            // does not exist.
            const int32_t position = exclusion ? symbol + 1 : symbol;
            if (position > 4) fail("match code 4 after a run");
            predictor = mtf[position];
            // Moves the chosen predictor to the front, shifting the ones ahead of it back by one.
            for (int32_t k = position; k > 0; --k) mtf[k] = mtf[k - 1];
            mtf[0] = predictor;
            pending = readRun(symbols);
            check();
            exclusion = pending < LONGEST;
            ++image.matches;
          }
        }
        if (literal) continue;
        int32_t from;
        const std::vector<Unit>* line = &prev;
        const std::vector<int32_t>* tags = &prevTag;
        // 0 is left in the current line, 1 up, 2 up-left and 3 up-right. 4 is prev[i + 2] when
        // farDistance is 1, and otherwise farDistance units left in the current line.
        switch (predictor) {
          case 0: from = i - 1; line = &cur; tags = &curTag; break;
          case 1: from = i; break;
          case 2: from = i - 1; break;
          case 3: from = i + 1; break;
          default:
            if (s_.farDistance == 1) {
              from = i + 2;
            } else {
              from = i - s_.farDistance;
              line = &cur;
              tags = &curTag;
            }
        }
        // The tag is copied from the same place as the unit.
        cur[i] = (*line)[from];
        curTag[i] = (*tags)[from];
        --pending;
      }
      // Margins are stripped, so each output line holds exactly units entries.
      image.units.emplace_back(cur.begin() + LEFT, cur.begin() + LEFT + s_.units);
      image.tags.emplace_back(curTag.begin() + LEFT, curTag.begin() + LEFT + s_.units);
      std::swap(prev, cur);
      std::swap(prevTag, curTag);
    }
    // A run has to end exactly on the last unit.
    if (pending != 0) fail("a run goes past the last line");
    // After the last line only switch codes (6 then 0) may appear, ending with 6, 1, 11.
    for (;;) {
      const int32_t symbol = readOrder(symbols, table);
      check();
      if (symbol != 6) fail("symbols after the last line");
      if (symbols.bit() == 0) {
        table ^= 1;
        ++image.switches;
        continue;
      }
      if (symbols.bits(2) != 3) fail("bad end of image");
      check();
      break;
    }
    // Every stream, not just the symbol stream, must be fully used.
    for (Bits* r : readers_)
      if (!r->endsHere()) fail("bytes after the end of a stream");
  }

  void literalAt(std::vector<Unit>& cur, std::vector<int32_t>& curTag, int32_t i) {
    // A literal starts from its left neighbour's unit and tag; at x = 0 that is the fill. Errors
    // add to a byte modulo 256, and tag steps add under the mask.
    Unit unit = cur[i - 1];
    int32_t tag = curTag[i - 1];
    for (const Step& step : steps_) {
      Bits& in = *readers_[step.reader];
      switch (step.kind) {
        case Step::ERROR:
          unit[step.byte] = static_cast<uint8_t>(unit[step.byte] + readError(in));
          break;
        case Step::TAG2:
          tag = (tag + readTag2(in)) & tagMask_;
          break;
        case Step::TAG3:
          tag = (tag + readTag3(in)) & tagMask_;
          break;
        case Step::TAG_AS_ERROR:
          tag = (tag + readError(in)) & tagMask_;
          break;
      }
      check();
    }
    cur[i] = unit;
    curTag[i] = tag;
  }

  const Omba2OracleSetup& s_;
  std::vector<Bits*> readers_;
  std::vector<Step> steps_;
  int32_t tagMask_ = 0;
  Unit fillUnit_{};
  int32_t fillTag_ = 0;
};

// Any tag width other than 2 uses the TAG3 code.
Step::Kind tagKind(int32_t tagBits) { return tagBits == 2 ? Step::TAG2 : Step::TAG3; }

}  // namespace

// Layout 1 interleaves everything in one plane. Layout 4 gives each component its own plane,
// decoded on its own and then merged. Layout 5 keeps symbols and tags in plane 0 and component k's
// errors in plane 1 + k.
Omba2OracleImage Omba2Decode(const Omba2OracleSetup& setup,
                             const std::vector<std::vector<uint8_t>>& planes) {
  Omba2OracleImage bad;
  // Pixel types 0 and 1 have one byte per unit; others fill four bytes.
  const bool oneByte = setup.pixelType == 0 || setup.pixelType == 1;
  const bool tagged = setup.tagBits != 0;
  if (setup.layout == 1) {
    // The comma expression sets the error text and returns bad, whose ok stays false.
    if (planes.size() != 1) return bad.error = "one plane expected", bad;
    Bits in(planes[0]);
    std::vector<Step> steps;
    if (oneByte) {
      steps.push_back({Step::ERROR, 0, 0});
      if (tagged) steps.push_back({tagKind(setup.tagBits), 0, 0});
    } else if (setup.pixelType == 4) {
      for (int32_t b = 0; b < 4; ++b) steps.push_back({Step::ERROR, b, 0});
    } else {
      // fourthByte 1 moves the three colour bytes to bytes 1–3. tagOrder decides whether the tag
      // comes before or after them.
      const int32_t first = setup.fourthByte == 1 ? 1 : 0;
      if (tagged && setup.tagOrder != 0) steps.push_back({Step::TAG_AS_ERROR, 0, 0});
      for (int32_t b = first; b < first + 3; ++b) steps.push_back({Step::ERROR, b, 0});
      if (tagged && setup.tagOrder == 0) steps.push_back({Step::TAG_AS_ERROR, 0, 0});
    }
    return Decoder(setup, {&in}, steps).run();
  }
  if (setup.layout == 4) {
    const int32_t components = oneByte ? 1 : 4;
    if (static_cast<int32_t>(planes.size()) != components)
      return bad.error = "wrong plane count", bad;
    Omba2OracleImage whole;
    for (int32_t k = 0; k < components; ++k) {
      Bits in(planes[static_cast<size_t>(k)]);
      std::vector<Step> steps{{Step::ERROR, k, 0}};
      if (tagged) steps.push_back({tagKind(setup.tagBits), 0, 0});
      Omba2OracleImage part = Decoder(setup, {&in}, steps).run();
      if (!part.ok) return part;
      // The first component's image is taken whole. Later ones must match its tags and counts, and
      // only their own byte is copied in.
      if (k == 0) {
        whole = part;
        continue;
      }
      if (part.tags != whole.tags || part.literals != whole.literals ||
          part.matches != whole.matches)
        return bad.error = "planes disagree", bad;
      for (size_t y = 0; y < part.units.size(); ++y)
        for (size_t x = 0; x < part.units[y].size(); ++x)
          whole.units[y][x][static_cast<size_t>(k)] = part.units[y][x][static_cast<size_t>(k)];
    }
    return whole;
  }
  if (setup.layout == 5) {
    const int32_t components = oneByte ? 1 : 4;
    if (static_cast<int32_t>(planes.size()) != components + 1)
      return bad.error = "wrong plane count", bad;
    std::vector<Bits> readers;
    // The reserve keeps the readers from moving, so the pointers taken next stay valid.
    readers.reserve(planes.size());
    for (const auto& p : planes) readers.emplace_back(p);
    std::vector<Bits*> pointers;
    for (Bits& r : readers) pointers.push_back(&r);
    std::vector<Step> steps;
    for (int32_t k = 0; k < components; ++k) steps.push_back({Step::ERROR, k, 1 + k});
    if (tagged) steps.push_back({tagKind(setup.tagBits), 0, 0});
    return Decoder(setup, pointers, steps).run();
  }
  return bad.error = "unknown layout", bad;
}

// Each field is a big-endian 32-bit word. The qseg2 form needs word 12 to be zero, and the other
// form needs a fixed marker in word 0. When a check fails, ok is false and the file is left
// unchanged.
PlaneFileHeader TakePlaneFileHeader(bool qseg2, std::vector<uint8_t>& file) {
  PlaneFileHeader h;
  if (file.size() < 16) return h;
  auto field = [&](size_t at) {
    return static_cast<int32_t>(uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                                uint32_t{file[at + 2]} << 8 | file[at + 3]);
  };
  if (qseg2) {
    if (field(12) != 0) return h;
    h.width = field(0);
    h.height = field(4);
    h.value = field(8);
  } else {
    if (field(0) != static_cast<int32_t>(0xC2C0CFBAu)) return h;
    h.width = field(4);
    h.height = field(8);
    h.value = field(12);
  }
  h.ok = true;
  // The header is removed only once it has been accepted.
  file.erase(file.begin(), file.begin() + 16);
  return h;
}
