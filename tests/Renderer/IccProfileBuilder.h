// Hand-made ICC profiles for the reader's tests: a header, a tag table and tag
// data, every field settable (also to wrong values), written big-endian.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// A single tag: its signature, its data, and optional overrides for the offset and size written
// into the tag table, left at -1 to use the real ones.
struct IccTag {
  std::string signature;
  std::vector<uint8_t> data;
  int64_t offset = -1;  // >= 0: written into the table instead of the real one
  // A size of 0 or more is written in place of the data's real length.
  int64_t size = -1;
};

// Holds the header fields and tags as public members; Bytes lays them out, and Write saves the
// result to a file.
class IccProfileBuilder {
 public:
  std::string deviceClass = "mntr";
  std::string space = "RGB ";
  std::string pcs = "XYZ ";
  std::string magic = "acsp";
  std::vector<IccTag> tags;
  int64_t tagCount = -1;  // >= 0: written instead of the real count

  // Stores big-endian, growing v as needed so a field can be put past its current end.
  static void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    if (v.size() < at + 4) v.resize(at + 4);
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
  }
  static void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    if (v.size() < at + 2) v.resize(at + 2);
    v[at] = static_cast<uint8_t>(x >> 8);
    v[at + 1] = static_cast<uint8_t>(x);
  }
  // Copies exactly four characters, so s must have at least four.
  static void PutSig(std::vector<uint8_t>& v, size_t at, const std::string& s) {
    if (v.size() < at + 4) v.resize(at + 4);
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(s[i]);
  }

  // The XYZ tag is a signature, four zero bytes, then three signed 16.16 values; the round trip
  // through int32 keeps negatives as two's complement. For example, 0.9642 becomes round(63189.8)
  // = 63190.
  static std::vector<uint8_t> Xyz(double x, double y, double z) {
    std::vector<uint8_t> v(20, 0);
    PutSig(v, 0, "XYZ ");
    const double xyz[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) Put32(v, 8 + 4 * k, static_cast<uint32_t>(static_cast<int32_t>(std::lround(xyz[k] * 65536))));
    return v;
  }
  // The curv tag puts its count at 8 and its 16-bit entries from 12; an empty list gives a count
  // of 0.
  static std::vector<uint8_t> Curve(const std::vector<uint16_t>& entries) {
    std::vector<uint8_t> v(12 + 2 * entries.size(), 0);
    PutSig(v, 0, "curv");
    Put32(v, 8, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) Put16(v, 12 + 2 * i, entries[i]);
    return v;
  }
  // "mft2": g grid points, n input and m output entries per channel.
  using Table = std::function<uint16_t(int ch, int k)>;
  using Grid = std::function<uint16_t(int p0, int p1, int p2, int ch)>;
  // Writes a 52-byte header with input and output counts at 8 and 9, grid size at 10, an identity
  // 3x3 matrix at 12, and n and m at 48 and 50. Then come 3n input entries, g³ grid points with
  // the last index fastest and three values each, then 3m output entries. Tables and grid always
  // hold three channels, whatever inputs and outputs say.
  static std::vector<uint8_t> Lut16(int g, int n, int m, const Table& in, const Grid& grid, const Table& out,
                                    int inputs = 3, int outputs = 3) {
    std::vector<uint8_t> v(52, 0);
    PutSig(v, 0, "mft2");
    v[8] = static_cast<uint8_t>(inputs);
    v[9] = static_cast<uint8_t>(outputs);
    v[10] = static_cast<uint8_t>(g);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) Put32(v, 12 + 4 * (3 * r + c), r == c ? 0x10000 : 0);
    Put16(v, 48, static_cast<uint16_t>(n));
    Put16(v, 50, static_cast<uint16_t>(m));
    size_t at = 52;
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < n; ++k, at += 2) Put16(v, at, in(ch, k));
    for (int a = 0; a < g; ++a)
      for (int b = 0; b < g; ++b)
        for (int c = 0; c < g; ++c)
          for (int ch = 0; ch < 3; ++ch, at += 2) Put16(v, at, grid(a, b, c, ch));
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < m; ++k, at += 2) Put16(v, at, out(ch, k));
    return v;
  }
  // "mft1": 256-entry 8-bit tables, 8-bit grid values.
  static std::vector<uint8_t> Lut8(int g, const Grid& grid) {
    // Writes a 48-byte header with 3 inputs, 3 outputs and grid size g, leaving the matrix zero.
    // The grid is placed between identity 256-entry tables on both sides.
    std::vector<uint8_t> v(48, 0);
    PutSig(v, 0, "mft1");
    v[8] = 3;
    v[9] = 3;
    v[10] = static_cast<uint8_t>(g);
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < 256; ++k) v.push_back(static_cast<uint8_t>(k));
    for (int a = 0; a < g; ++a)
      for (int b = 0; b < g; ++b)
        for (int c = 0; c < g; ++c)
          for (int ch = 0; ch < 3; ++ch) v.push_back(static_cast<uint8_t>(grid(a, b, c, ch)));
    for (int ch = 0; ch < 3; ++ch)
      for (int k = 0; k < 256; ++k) v.push_back(static_cast<uint8_t>(k));
    return v;
  }

  // Colorants (D50-adapted sRGB primaries), curves and a D50 white.
  void AddMatrixTags(const std::vector<uint16_t>& curve = {}) {
    // Adds three colorant tags, three TRC tags that all share curve, and a white point tag; an
    // empty curve gives a count of 0.
    tags.push_back({"rXYZ", Xyz(0.4361, 0.2225, 0.0139)});
    tags.push_back({"gXYZ", Xyz(0.3851, 0.7169, 0.0971)});
    tags.push_back({"bXYZ", Xyz(0.1431, 0.0606, 0.7141)});
    for (const char* s : {"rTRC", "gTRC", "bTRC"}) tags.push_back({s, Curve(curve)});
    tags.push_back({"wtpt", Xyz(0.9642, 1.0, 0.8249)});
  }
  IccTag* Find(const std::string& signature) {
    for (IccTag& t : tags)
      if (t.signature == signature) return &t;
    return nullptr;
  }

  std::vector<uint8_t> Bytes() const {
    // Lays out a 128-byte header with version 0x02100000 at 8, the tag count at 128, 12-byte table
    // entries from 132, then each tag's data padded to 4 bytes.
    std::vector<uint8_t> v(128, 0);
    PutSig(v, 12, deviceClass);
    PutSig(v, 16, space);
    PutSig(v, 20, pcs);
    PutSig(v, 36, magic);
    Put32(v, 8, 0x02100000);
    Put32(v, 128, static_cast<uint32_t>(tagCount >= 0 ? tagCount : static_cast<int64_t>(tags.size())));
    // Tag data starts after the table; for example, 7 tags give 132 + 84 = 216.
    size_t data = 132 + 12 * tags.size();
    v.resize(data, 0);
    for (size_t i = 0; i < tags.size(); ++i) {
      const IccTag& t = tags[i];
      // at is the tag's real offset, written unless offset overrides it.
      size_t at = v.size();
      v.insert(v.end(), t.data.begin(), t.data.end());
      while (v.size() % 4) v.push_back(0);
      PutSig(v, 132 + 12 * i, t.signature);
      Put32(v, 136 + 12 * i, static_cast<uint32_t>(t.offset >= 0 ? t.offset : static_cast<int64_t>(at)));
      Put32(v, 140 + 12 * i, static_cast<uint32_t>(t.size >= 0 ? t.size : static_cast<int64_t>(t.data.size())));
    }
    // The total size is written last, after padding, so it matches the final length.
    Put32(v, 0, static_cast<uint32_t>(v.size()));
    return v;
  }
  void Write(const std::string& path) const { WriteBytes(path, Bytes()); }
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // trunc replaces any earlier file at path.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};
