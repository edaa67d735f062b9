/*
 * Decodes QSEG2 code streams back into pixel units so encoder output can be checked against it.
 * QSEG2Decode checks the pixel type and the plane count for the layout. It then picks which plane
 * supplies the two-byte heads and which supply each literal byte, and runs a StreamDecoder over
 * them. StreamDecoder reads one head at a time as a pattern, a single run or a pair of runs, and
 * fills each line from its left neighbour, the line above, a far unit or fresh literal bytes;
 * neighbours outside the line read the fill value. A stream that ends early, overruns a line or
 * has bytes left over yields an error naming the line instead of an image.
 */
#include "EdgeSink2/QSEG2/QSEG2Oracle.h"

#include <array>
#include <sstream>
#include <string>

namespace {

using Unit = std::array<uint8_t, 4>;

// A cursor over one plane's bytes. Several decoder slots may share one Reader, and then their
// reads interleave in stream order.
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  bool take(uint8_t& b) {
    if (at >= bytes->size()) return false;
    b = (*bytes)[at++];
    return true;
  }
  // True only once every byte has been taken; used to catch trailing bytes.
  bool done() const { return at == bytes->size(); }
};

// Decodes one code stream: heads from `heads`, the bytes of each literal pixel
// from literals[j] into unit byte places[j].
class StreamDecoder {
 public:
  StreamDecoder(const Omba2OracleSetup& s, Reader* heads, std::vector<Reader*> literals,
                std::vector<int32_t> places, QSEG2OracleCounts* counts)
      : s_(s), heads_(heads), literals_(std::move(literals)), places_(std::move(places)),
        counts_(counts) {}

  // Decodes height lines of units each. The line above the first is all fill, and each decoded
  // line becomes the next one's above.
  bool run(std::vector<std::vector<Unit>>& image, std::string& error) {
    const Unit fill{static_cast<uint8_t>(s_.fill), static_cast<uint8_t>(s_.fill),
                    static_cast<uint8_t>(s_.fill), static_cast<uint8_t>(s_.fill)};
    std::vector<Unit> above(static_cast<size_t>(s_.units), fill);
    for (int32_t y = 0; y < s_.height; ++y) {
      std::vector<Unit> line(static_cast<size_t>(s_.units), fill);
      int32_t x = 0;
      while (x < s_.units) {
        uint8_t b0 = 0, b1 = 0;
        // Every head is two bytes, so a stream that ends before the line is full is an error.
        if (!heads_->take(b0) || !heads_->take(b1)) return fail(error, "stream ends in line", y);
        // A top-three-bit value of 6 marks a pattern: the low five bits give the code and b1 + 1
        // the units. Codes 0 to 2 put the left copies before the literal and 4 to 6 after it, with
        // (code & 3) + 1 copies; 194 is code 2, so total 12 is three periods of three left copies
        // and a literal.
        if ((b0 >> 5) == 6) {
          const int32_t code = b0 & 0x1F;
          if (code > 6 || code == 3) return fail(error, "bad pattern byte", y);
          const bool leftFirst = code < 3;
          const int32_t copies = (code & 3) + 1;
          const int32_t total = b1 + 1;
          if (total % (copies + 1) != 0) return fail(error, "pattern not whole periods", y);
          if (counts_ != nullptr) ++counts_->patterns;
          for (int32_t p = 0; p < total / (copies + 1); ++p) {
            if (leftFirst && !apply(0, copies, line, above, x, fill)) return fail(error, "left", y);
            if (!apply(5, 1, line, above, x, fill)) return fail(error, "pattern literal", y);
            if (!leftFirst && !apply(0, copies, line, above, x, fill))
              return fail(error, "left", y);
          }
        } else if ((b0 & 0x18) == 0x18) {
          const int32_t kind = b0 >> 5;
          const int32_t count = ((b0 & 7) << 8 | b1) + 1;
          if (counts_ != nullptr) ++counts_->singles;
          if (kind > 5 || !apply(kind, count, line, above, x, fill))
            return fail(error, "single run", y);
        } else {
          // Otherwise the head is a pair. The kinds sit in bits 7–5 and 4–2 of b0. The first count
          // is split over b0's low two bits and b1's top three, and the second count is b1's low
          // five bits. Both counts are one more than their stored value, so each half holds 1 to
          // 32 units; "pair 0 4, 5 1" is b0 0x14, b1 0x60.
          const int32_t kindA = b0 >> 5, kindB = (b0 >> 2) & 7;
          const int32_t countA = ((b0 & 3) << 3 | b1 >> 5) + 1, countB = (b1 & 31) + 1;
          if (counts_ != nullptr) ++counts_->pairs;
          if (kindA > 5 || kindB > 5 || !apply(kindA, countA, line, above, x, fill) ||
              !apply(kindB, countB, line, above, x, fill))
            return fail(error, "run pair", y);
        }
      }
      image.push_back(line);
      above = line;
    }
    if (!heads_->done()) return fail(error, "bytes after the last line", s_.height);
    for (Reader* r : literals_)
      if (r != heads_ && !r->done()) return fail(error, "literal bytes left over", s_.height);
    return true;
  }

 private:
  static bool fail(std::string& error, const char* what, int32_t y) {
    std::ostringstream out;
    out << what << " (line " << y << ")";
    error = out.str();
    return false;
  }

  // Positions outside the line read as fill, so left at x = 0 and up-right at the last unit get
  // the fill value.
  Unit at(const std::vector<Unit>& line, int32_t x, const Unit& fill) const {
    return x < 0 || x >= s_.units ? fill : line[static_cast<size_t>(x)];
  }

  bool apply(int32_t kind, int32_t count, std::vector<Unit>& line, const std::vector<Unit>& above,
             int32_t& x, const Unit& fill) {
    // A run may not cross the end of the line.
    if (x + count > s_.units) return false;
    for (int32_t i = 0; i < count; ++i, ++x) {
      Unit u{};
      switch (kind) {
        // Left reads the unit just written, so a left run repeats one unit count times.
        case 0: u = at(line, x - 1, fill); break;
        case 1: u = at(above, x, fill); break;
        case 2: u = at(above, x - 1, fill); break;
        case 3: u = at(above, x + 1, fill); break;
        case 4:
          // A farDistance of 1 selects two units to the right on the line above. Any other value
          // copies from that many units back on the current line, which can fall inside the run
          // being written.
          u = s_.farDistance == 1 ? at(above, x + 2, fill) : at(line, x - s_.farDistance, fill);
          break;
        default:
          // A literal starts as fill and takes one byte per reader into its place, so bytes with
          // no reader stay fill; with places {1, 2, 3}, byte 0 keeps the fill.
          u = fill;
          for (size_t j = 0; j < literals_.size(); ++j)
            if (!literals_[j]->take(u[static_cast<size_t>(places_[j])])) return false;
      }
      line[static_cast<size_t>(x)] = u;
    }
    return true;
  }

  const Omba2OracleSetup& s_;
  Reader* heads_;
  std::vector<Reader*> literals_;
  std::vector<int32_t> places_;
  QSEG2OracleCounts* counts_;
};

}  // namespace

Omba2OracleImage QSEG2Decode(const Omba2OracleSetup& s,
                             const std::vector<std::vector<uint8_t>>& planes,
                             QSEG2OracleCounts* counts) {
  Omba2OracleImage out;
  const int32_t type = s.pixelType;
  const bool oneByte = type == 0 || type == 1;
  const bool threeBytes = type == 2 || type == 3 || type == 5 || type == 6;
  // Streams carry no tags. Types 0 and 1 have one literal byte, types 2, 3, 5 and 6 three, and
  // type 4 four; any other type is refused.
  if (s.tagBits != 0 || !(oneByte || threeBytes || type == 4)) {
    out.error = "format the stream cannot carry";
    return out;
  }
  // Layout 1 uses one plane, layout 4 one plane per byte, and layout 5 a heads plane plus one per
  // literal byte. Three-byte types are accepted only in layout 1.
  const size_t expected = s.layout == 1 ? 1
                          : s.layout == 4 ? (oneByte ? 1 : 4)
                          : s.layout == 5 ? (oneByte ? 2 : 5)
                                          : 0;
  if (expected == 0 || planes.size() != expected || (s.layout != 1 && threeBytes)) {
    out.error = "plane count";
    return out;
  }
  std::vector<Reader> readers;
  for (const auto& p : planes) readers.push_back(Reader{&p});
  std::vector<std::vector<Unit>> image;
  std::string error;
  bool ok = true;
  if (s.layout == 1) {
    std::vector<int32_t> places;
    if (oneByte) places = {0};
    else if (type == 4) places = {0, 1, 2, 3};
    else if (s.fourthByte == 1) places = {1, 2, 3};
    else places = {0, 1, 2};
    // In layout 1 the heads and the literal bytes share one stream, so every literal byte is read
    // in order from the same reader.
    std::vector<Reader*> literals(places.size(), &readers[0]);
    ok = StreamDecoder(s, &readers[0], literals, places, counts).run(image, error);
  } else if (s.layout == 5) {
    std::vector<Reader*> literals;
    std::vector<int32_t> places;
    // In layout 5, plane 0 holds the heads and plane j holds literal byte j - 1.
    for (size_t j = 1; j < readers.size(); ++j) {
      literals.push_back(&readers[j]);
      places.push_back(static_cast<int32_t>(j - 1));
    }
    ok = StreamDecoder(s, &readers[0], literals, places, counts).run(image, error);
  } else {
    // Each plane is a stream of its own component.
    for (size_t k = 0; k < readers.size() && ok; ++k) {
      std::vector<std::vector<Unit>> component;
      // Each plane is decoded alone into byte 0 and then copied into byte k. Only the first plane
      // adds to counts.
      ok = StreamDecoder(s, &readers[k], {&readers[k]}, {0}, k == 0 ? counts : nullptr)
               .run(component, error);
      if (!ok) break;
      // The first plane's image gives the frame; its other bytes stay fill until the later planes
      // write them.
      if (k == 0) image = component;
      for (size_t y = 0; y < image.size(); ++y)
        for (size_t x = 0; x < image[y].size(); ++x) image[y][x][k] = component[y][x][0];
    }
  }
  if (!ok) {
    out.error = error;
    return out;
  }
  out.ok = true;
  out.units = image;
  // Tags are all zero because the streams carry none.
  out.tags.assign(image.size(), std::vector<int32_t>(static_cast<size_t>(s.units), 0));
  return out;
}
