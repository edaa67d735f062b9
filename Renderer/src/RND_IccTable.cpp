/*
 * Reads an ICC profile from the file named by the table's path and turns it into one of two
 * conversions, recorded in the table's status: either a 16.16 fixed-point 3x3 matrix built from
 * the colorant XYZ tags and the white point, or, for an input profile with an A2B0 lookup table,
 * per-channel input curves and a sampled grid of linear RGB. openProfile opens the file; load
 * checks the header, reads the tag directory, collects the tags of interest into a Found and then
 * builds the conversion. The public entry points close the file. Failures are negative: -1 null
 * table, -2 open, -3 short read, -4 close, -5 signature, -6 format, -7 connection space, -8
 * allocation or missing services.
 */
#include "Renderer/src/RND_IccTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "Renderer/src/RND_CstTables.h"
#include "services/SIF_Services.h"

namespace {

// The 128-byte header is followed by the 4-byte tag count, which load reads at offset 128.
constexpr int32_t kHeaderBytes = 132;
// Each directory entry is three big-endian words: signature, offset and size.
constexpr int32_t kTagEntryBytes = 12;
// Output curves are resampled to this many entries, so a grid value from 0 to 65535 divided by 16
// indexes entries 0 to 4095.
constexpr int32_t kOutputEntries = 4096;
// Upper bound on the entry counts that an mft2 table may declare.
constexpr int32_t kMaxTableEntries = 4096;

// ICC signatures.
constexpr uint32_t sig(const char (&s)[5]) {
  // Packs the four characters big-endian, the first in the top byte, so each constant equals be32
  // of the same four bytes read from the file.
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}
constexpr uint32_t kAcsp = sig("acsp");
constexpr uint32_t kDisplay = sig("mntr");
constexpr uint32_t kInput = sig("scnr");
constexpr uint32_t kRgb = sig("RGB ");
constexpr uint32_t kXyz = sig("XYZ ");
constexpr uint32_t kLab = sig("Lab ");
constexpr uint32_t kCurve = sig("curv");
constexpr uint32_t kLut16 = sig("mft2");
constexpr uint32_t kLut8 = sig("mft1");
constexpr uint32_t kA2B0 = sig("A2B0");
constexpr uint32_t kTrc[3] = {sig("rTRC"), sig("gTRC"), sig("bTRC")};
// Colorants red, green, blue, then the white point.
constexpr uint32_t kXyzTags[4] = {sig("rXYZ"), sig("gXYZ"), sig("bXYZ"), sig("wtpt")};
// Index of the white point in kXyzTags and in Found's arrays.
constexpr int32_t kWhite = 3;

// D50 white of the connection space, D65 target white, cone primaries (columns).
constexpr float kPcsWhite[3] = {0.9642f, 1.0f, 0.8249f};
constexpr float kD65[3] = {0.9504f, 1.0f, 1.0889f};
constexpr float kCone[3][3] = {
    {0.7465f, -5.9428f, 0.1748f},
    {0.2535f, 6.914f, 0.0044f},
    {0.0f, 0.0288f, 0.8208f},
};

uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
float s15Fixed16(const uint8_t* p) {
  // Signed 16.16 fixed point: the word 0x0000F6D6 is 63190 / 65536, about 0.9642.
  return static_cast<float>(static_cast<int32_t>(be32(p)) / 65536.0);
}

// An open profile file and its size.
struct ProfileFile {
  int fd = -1;
  int64_t size = 0;
};

// Opens a regular file by the table's path (no blocking on FIFOs or devices):
// 0 or -2.
int32_t openProfile(const RND_IccTable* table, ProfileFile* file) {
  // The path must be non-empty and NUL-terminated within RND_ICC_PATH_BYTES; memchr keeps the
  // search inside that length.
  if (table->path == nullptr || std::memchr(table->path, 0, RND_ICC_PATH_BYTES) == nullptr ||
      table->path[0] == 0) {
    return -2;
  }
  // O_NONBLOCK keeps open from waiting on a FIFO; fstat then rejects anything that is not a
  // regular file and closes the descriptor.
  int fd = ::open(table->path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -2;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -2;
  }
  file->fd = fd;
  file->size = st.st_size;
  return 0;
}

// Reads count bytes at offset; true when all of them came.
bool readAt(const ProfileFile& file, uint8_t* buffer, int64_t count, int64_t offset) {
  int64_t done = 0;
  while (done < count) {
    // A short read continues at the advanced offset and EINTR retries; end of file or any other
    // error gives false.
    ssize_t n = ::pread(file.fd, buffer + done, static_cast<size_t>(count - done), offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

// Closes the file: 0, or -4 when closing failed.
int32_t closeProfile(ProfileFile* file) {
  if (file->fd < 0) return 0;
  // fd is reset whatever close returns, so a second call returns 0.
  int result = ::close(file->fd);
  file->fd = -1;
  return result == 0 ? 0 : -4;
}

// The header tests shared by both operations; scanner tells an input profile.
int32_t checkHeaderBytes(const uint8_t* header, bool* scanner, bool* lab) {
  // Offsets are those of the ICC header fields: 36 signature, 12 device class, 16 colour space, 20
  // connection space. Only RGB display or input profiles with an XYZ or Lab connection space pass.
  if (be32(header + 36) != kAcsp) return -5;
  uint32_t deviceClass = be32(header + 12);
  if (be32(header + 16) != kRgb || (deviceClass != kDisplay && deviceClass != kInput)) return -6;
  uint32_t pcs = be32(header + 20);
  if (pcs != kXyz && pcs != kLab) return -7;
  *scanner = deviceClass == kInput;
  *lab = pcs == kLab;
  return 0;
}

// Resamples n entries (read through at) to c entries: the ends as they stand,
// linear in between in single precision, truncated.
template <typename At>
void resample(At at, int64_t n, uint16_t* out, int32_t c) {
  // Needs c of at least 2. Output entry i maps to source position i*(n-1)/(c-1). Example with n =
  // 3 and c = 5: i = 1 gives j = 0 and f = 0.5, i = 2 gives j = 1 and f = 0, and i = 3 gives j = 1
  // and f = 0.5. j stays below n - 1, so at(j + 1) stays in range.
  out[0] = at(0);
  out[c - 1] = at(n - 1);
  for (int32_t i = 1; i < c - 1; ++i) {
    int64_t p = static_cast<int64_t>(i) * (n - 1);
    int64_t j = p / (c - 1);
    float f = static_cast<float>(p - j * (c - 1)) / static_cast<float>(c - 1);
    float v = (static_cast<float>(at(j)) / 256.0f * (1.0f - f) +
               static_cast<float>(at(j + 1)) / 256.0f * f) *
              256.0f;
    out[i] = static_cast<uint16_t>(v < 0.0f ? 0.0f : v > 65535.0f ? 65535.0f : v);
  }
}

// A curve tag ("curv", at least 12 + 2n bytes) into 256 entries; 0 or -6.
int32_t readCurve(const uint8_t* tag, int64_t size, uint16_t* out) {
  // n = 0 is the identity, with 257*i mapping 255 to 65535. n = 1 is a gamma in 8.8 fixed point,
  // so 563 gives 2.19921875. n = 256 is copied as it stands, and any other count is resampled.
  if (size < 12 || be32(tag) != kCurve) return -6;
  int64_t n = be32(tag + 8);
  // The size test covers all n entries before any of them is read.
  if (size < 12 + 2 * n) return -6;
  const uint8_t* e = tag + 12;
  if (n == 0) {
    for (int32_t i = 0; i < 256; ++i) out[i] = static_cast<uint16_t>(257 * i);
  } else if (n == 1) {
    double g = be16(e) / 256.0;
    for (int32_t i = 0; i < 256; ++i) {
      double v = std::pow(i / 255.0, g);
      v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
      // Truncation of an exact product must not fall one below it.
      out[i] = static_cast<uint16_t>(std::floor(65535.0 * v + 1e-7));
    }
  } else if (n == 256) {
    for (int32_t i = 0; i < 256; ++i) out[i] = be16(e + 2 * i);
  } else {
    resample([e](int64_t k) { return be16(e + 2 * k); }, n, out, 256);
  }
  return 0;
}

// A lookup table ("mft2" or "mft1") as the reader uses it.
struct Lut {
  const uint8_t* data = nullptr;  // the tag, owned by the reader
  bool wide = false;              // mft2: 16-bit entries
  int32_t g = 0;                  // grid points per axis
  int32_t n = 0;                  // input table entries
  int32_t m = 0;                  // output table entries

  // mft2 input tables start at byte 52, with n entries per channel; mft1 tables start at byte 48,
  // with 256 per channel, and each 8-bit entry is shifted into the high byte, so 255 gives 65280.
  uint16_t input(int32_t ch, int64_t k) const {
    return wide ? be16(data + 52 + 2 * (ch * static_cast<int64_t>(n) + k))
                : static_cast<uint16_t>(data[48 + ch * 256 + k] << 8);
  }
  // For mft1 the grid starts after three 256-byte tables: 48 + 768 = 816.
  int64_t gridStart() const { return wide ? 52 + 6 * static_cast<int64_t>(n) : 48 + 768; }
  // The grid holds g cubed points of three channels, at one or two bytes each.
  int64_t gridBytes() const { return static_cast<int64_t>(g) * g * g * (wide ? 6 : 3); }
  float point(int32_t p0, int32_t p1, int32_t p2, int32_t ch) const {
    // The first axis varies slowest.
    int64_t index = ((static_cast<int64_t>(p0) * g + p1) * g + p2) * 3 + ch;
    // An 8-bit grid value v stands for v/255 of full scale.
    return wide ? static_cast<float>(be16(data + gridStart() + 2 * index))
                : static_cast<float>(data[gridStart() + index] * 257);
  }
  uint16_t output(int32_t ch, int64_t k) const {
    // The output tables follow the grid, with m entries per channel for mft2 and 256 for mft1.
    int64_t start = gridStart() + gridBytes();
    return wide ? be16(data + start + 2 * (ch * static_cast<int64_t>(m) + k))
                : static_cast<uint16_t>(data[start + ch * 256 + k] << 8);
  }
};

// Parses an "A2B0" tag: 1 a lookup table, 0 another type (ignored), -6 a
// malformed table.
int32_t parseLut(const uint8_t* tag, int64_t size, Lut* lut) {
  // A tag too short for the header, or a tag of another type, is not an error; it only yields no
  // table.
  if (size < 48) return 0;
  uint32_t type = be32(tag);
  if (type != kLut16 && type != kLut8) return 0;
  Lut l;
  l.data = tag;
  l.wide = type == kLut16;
  // Only three input and three output channels are accepted, with at least two grid points per
  // axis, because interpolate splits each axis into g - 1 cells.
  if (tag[8] != 3 || tag[9] != 3) return -6;
  l.g = tag[10];
  if (l.g < 2) return -6;
  if (l.wide) {
    if (size < 52) return -6;
    l.n = be16(tag + 48);
    l.m = be16(tag + 50);
    if (l.n < 2 || l.n > kMaxTableEntries || l.m < 2 || l.m > kMaxTableEntries) return -6;
  } else {
    l.n = 256;
    l.m = 256;
  }
  // The size must reach the end of the output tables. Example: mft1 with g = 17 needs 816 +
  // 17*17*17*3 + 768 = 16323 bytes.
  int64_t need = l.gridStart() + l.gridBytes() + 3 * static_cast<int64_t>(l.m) * (l.wide ? 2 : 1);
  if (size < need) return -6;
  *lut = l;
  return 1;
}

using Matrix = float[3][3];

void multiply(const Matrix a, const Matrix b, Matrix out) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
  }
}

bool finiteWithin(const Matrix m, float limit) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // The limit keeps every entry times 65536 within int32_t when buildMatrix converts to fixed
      // point.
      if (!std::isfinite(m[r][c]) || std::fabs(m[r][c]) >= limit) return false;
    }
  }
  return true;
}

// The white-point adaptation to D65 followed by XYZ to linear RGB, for a
// profile white; false when the white gives no usable matrix.
bool adaptation(const float white[3], Matrix w) {
  // q is the inverse of kCone, computed by cofactors over the determinant. t and s are the
  // chromaticities x, y, 1-x-y of D65 and of the profile white, and scale is the ratio of their
  // cone responses per unit Y. The result is RND_CST_XYZ_TO_RGB times kCone times diag(scale)
  // times q.
  const float(&p)[3][3] = kCone;
  float det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
              p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
              p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
  Matrix q = {
      {(p[1][1] * p[2][2] - p[1][2] * p[2][1]) / det, (p[0][2] * p[2][1] - p[0][1] * p[2][2]) / det,
       (p[0][1] * p[1][2] - p[0][2] * p[1][1]) / det},
      {(p[1][2] * p[2][0] - p[1][0] * p[2][2]) / det, (p[0][0] * p[2][2] - p[0][2] * p[2][0]) / det,
       (p[0][2] * p[1][0] - p[0][0] * p[1][2]) / det},
      {(p[1][0] * p[2][1] - p[1][1] * p[2][0]) / det, (p[0][1] * p[2][0] - p[0][0] * p[2][1]) / det,
       (p[0][0] * p[1][1] - p[0][1] * p[1][0]) / det},
  };
  float sum65 = kD65[0] + kD65[1] + kD65[2];
  float t[3] = {kD65[0] / sum65, kD65[1] / sum65, 0.0f};
  t[2] = 1.0f - t[0] - t[1];
  float sum = white[0] + white[1] + white[2];
  float s[3] = {white[0] / sum, white[1] / sum, 0.0f};
  s[2] = 1.0f - s[0] - s[1];
  float scale[3];
  for (int i = 0; i < 3; ++i) {
    float target = (q[i][0] * t[0] + q[i][1] * t[1] + q[i][2] * t[2]) / t[1];
    float source = (q[i][0] * s[0] + q[i][1] * s[1] + q[i][2] * s[2]) / s[1];
    scale[i] = target / source;
  }
  Matrix ps;
  for (int r = 0; r < 3; ++r) {
    // Scaling column c of p gives the product of p and diag(scale).
    for (int c = 0; c < 3; ++c) ps[r][c] = p[r][c] * scale[c];
  }
  Matrix psq;
  multiply(ps, q, psq);
  multiply(RND_CST_XYZ_TO_RGB, psq, w);
  return finiteWithin(w, 32768.0f);
}

// Matrix profile: 0 or -6.
int32_t buildMatrix(RND_IccTable* table, const float xyz[4][3]) {
  // Each row r of the colorant matrix is scaled so that it sums to the white's component r.
  // Example: colorants whose X values sum to 0.9, under a white X of 0.9642, are each multiplied
  // by about 1.0713.
  Matrix c;
  for (int r = 0; r < 3; ++r) {
    float sum = xyz[0][r] + xyz[1][r] + xyz[2][r];
    for (int k = 0; k < 3; ++k) c[r][k] = xyz[k][r] * (xyz[kWhite][r] / sum);
  }
  Matrix w;
  if (!adaptation(xyz[kWhite], w)) return -6;
  Matrix m;
  multiply(w, c, m);
  if (!finiteWithin(m, 32768.0f)) return -6;
  for (int r = 0; r < 3; ++r) {
    // Converted to 16.16 fixed point, truncated toward zero: 1.0 gives 65536.
    for (int k = 0; k < 3; ++k) table->matrix[r][k] = static_cast<int32_t>(m[r][k] * 65536.0f);
  }
  return 0;
}

// Tetrahedral interpolation of the profile's grid at (x0, x1, x2) in 0..1.
void interpolate(const Lut& lut, const float x[3], float out[3]) {
  int32_t lo[3], hi[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    // x = 1.0 falls on the last grid point and is clamped, so hi stays inside the grid with weight
    // 0. With g = 17, x = 0.53125 gives cell 8 and fraction 0.5.
    float v = x[a] * static_cast<float>(lut.g - 1);
    int32_t cell = static_cast<int32_t>(v);
    if (cell >= lut.g - 1) {
      lo[a] = hi[a] = lut.g - 1;
      f[a] = 0.0f;
    } else {
      lo[a] = cell;
      hi[a] = cell + 1;
      f[a] = v - static_cast<float>(cell);
    }
  }
  auto corner = [&](int a, int b, int c, int ch) {
    return lut.point(a ? hi[0] : lo[0], b ? hi[1] : lo[1], c ? hi[2] : lo[2], ch);
  };
  // Corners and weights of the six tetrahedra (ties as in the lattice).
  int c1[3], c2[3];
  float w0, w1, w2, w3;
  float f0 = f[0], f1 = f[1], f2 = f[2];
  // The order of the three fractions picks the tetrahedron, and its four weights telescope to 1.
  // Example: f = 0.5, 0.25, 0.1 takes the first case, with weights 0.5, 0.25, 0.15 and 0.1 on
  // corners 000, 100, 110 and 111.
  if (f0 >= f1 && f1 >= f2) {
    c1[0] = 1, c1[1] = 0, c1[2] = 0, c2[0] = 1, c2[1] = 1, c2[2] = 0;
    w0 = 1 - f0, w1 = f0 - f1, w2 = f1 - f2, w3 = f2;
  } else if (f0 >= f1 && f2 <= f0) {
    c1[0] = 1, c1[1] = 0, c1[2] = 0, c2[0] = 1, c2[1] = 0, c2[2] = 1;
    w0 = 1 - f0, w1 = f0 - f2, w2 = f2 - f1, w3 = f1;
  } else if (f0 >= f1) {
    c1[0] = 0, c1[1] = 0, c1[2] = 1, c2[0] = 1, c2[1] = 0, c2[2] = 1;
    w0 = 1 - f2, w1 = f2 - f0, w2 = f0 - f1, w3 = f1;
  } else if (f2 >= f1) {
    c1[0] = 0, c1[1] = 0, c1[2] = 1, c2[0] = 0, c2[1] = 1, c2[2] = 1;
    w0 = 1 - f2, w1 = f2 - f1, w2 = f1 - f0, w3 = f0;
  } else if (f0 > f2) {
    c1[0] = 0, c1[1] = 1, c1[2] = 0, c2[0] = 1, c2[1] = 1, c2[2] = 0;
    w0 = 1 - f1, w1 = f1 - f0, w2 = f0 - f2, w3 = f2;
  } else {
    c1[0] = 0, c1[1] = 1, c1[2] = 0, c2[0] = 0, c2[1] = 1, c2[2] = 1;
    w0 = 1 - f1, w1 = f1 - f2, w2 = f2 - f0, w3 = f0;
  }
  for (int ch = 0; ch < 3; ++ch) {
    out[ch] = w0 * corner(0, 0, 0, ch) + w1 * corner(c1[0], c1[1], c1[2], ch) +
              w2 * corner(c2[0], c2[1], c2[2], ch) + w3 * corner(1, 1, 1, ch);
  }
}

// XYZ of a 16-bit connection-space value.
void decodePcs(bool lab, const uint16_t c[3], float xyz[3]) {
  if (!lab) {
    // XYZ connection values are read with 32768 as 1.0.
    for (int k = 0; k < 3; ++k) xyz[k] = static_cast<float>(c[k]) / 32768.0f;
    return;
  }
  // Lab: 65280 gives L = 100, and a and b are offset by 128. Below L = 8 the lightness follows the
  // linear segment.
  float l = static_cast<float>(c[0]) / 652.8f;
  float a = static_cast<float>(c[1]) / 256.0f - 128.0f;
  float b = static_cast<float>(c[2]) / 256.0f - 128.0f;
  float ty = l >= 8.0f ? (l + 16.0f) / 116.0f : 7.787f * l / 903.29f + 16.0f / 116.0f;
  float tx = ty + a / 500.0f;
  float tz = ty - b / 200.0f;
  auto f = [](float t) { return t > 0.206893f ? t * t * t : (t - 16.0f / 116.0f) / 7.787f; };
  xyz[0] = kPcsWhite[0] * f(tx);
  xyz[1] = kPcsWhite[1] * (l >= 8.0f ? ty * ty * ty : l / 903.29f);
  xyz[2] = kPcsWhite[2] * f(tz);
}

uint16_t toWord(float v) {
  // NaN and everything below 0 give 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

// Lookup-table profile: 0, -1 (work arrays) or -6.
int32_t buildGrid(SIF_Services* services, RND_IccTable* table, const Lut& lut, bool lab,
                  const float white[3]) {
  Matrix w;
  if (!adaptation(white, w)) return -6;
  // Holds three output curves of kOutputEntries words each, 24576 bytes, freed before returning.
  // The input curves go straight into table->curves and replace whatever TRC tags wrote there.
  auto* work = static_cast<uint16_t*>(SIF_Services_Alloc(services, 3 * kOutputEntries * 2));
  if (work == nullptr) return -1;
  for (int32_t ch = 0; ch < 3; ++ch) {
    resample([&](int64_t k) { return lut.input(ch, k); }, lut.n, table->curves[ch], 256);
    resample([&](int64_t k) { return lut.output(ch, k); }, lut.m, work + ch * kOutputEntries,
             kOutputEntries);
  }
  float scale[3];
  // The decoded XYZ is scaled channel by channel by the profile white relative to the D50
  // connection white.
  for (int k = 0; k < 3; ++k) scale[k] = white[k] / kPcsWhite[k];
  for (int32_t i = 0; i < RND_ICC_GRID; ++i) {
    for (int32_t j = 0; j < RND_ICC_GRID; ++j) {
      for (int32_t k = 0; k < RND_ICC_GRID; ++k) {
        // Grid point i samples i/16 of full scale on its axis.
        float x[3] = {static_cast<float>(i) / 16.0f, static_cast<float>(j) / 16.0f,
                      static_cast<float>(k) / 16.0f};
        float v[3];
        interpolate(lut, x, v);
        uint16_t pcs[3];
        for (int ch = 0; ch < 3; ++ch) {
          // The grid value is rounded to a word and divided by 16 to pick one of the 4096 output
          // entries; 65535 gives entry 4095.
          uint16_t rounded = toWord(std::floor(v[ch] + 0.5f));
          pcs[ch] = work[ch * kOutputEntries + rounded / 16];
        }
        float xyz[3];
        decodePcs(lab, pcs, xyz);
        for (int ch = 0; ch < 3; ++ch) xyz[ch] *= scale[ch];
        uint16_t* point = table->grid[(i * RND_ICC_GRID + j) * RND_ICC_GRID + k];
        for (int r = 0; r < 3; ++r) {
          float linear = w[r][0] * xyz[0] + w[r][1] * xyz[1] + w[r][2] * xyz[2];
          // Linear RGB from 0 to 1 is scaled to a word, and toWord clamps results outside that
          // range.
          point[r] = toWord(linear * 65535.0f);
        }
      }
    }
  }
  SIF_Services_Free(services, work);
  return 0;
}

// What the tag loop found.
struct Found {
  float xyz[4][3] = {};
  bool xyzPresent[4] = {};
  bool curvePresent[3] = {};
  Lut lut;
  uint8_t* lutTag = nullptr;  // the kept "A2B0" tag
};

// Reads one tag of interest; 0 or a failure code.
int32_t readTag(SIF_Services* services, const ProfileFile& file, RND_IccTable* table,
                uint32_t signature, int64_t offset, int64_t size, Found* found) {
  // The tag must lie inside the file and hold at least its 8-byte type and reserved field.
  if (offset + size > file.size || size < 8) return -6;
  auto* data = static_cast<uint8_t*>(SIF_Services_Alloc(services, static_cast<size_t>(size)));
  if (data == nullptr) return -8;
  if (!readAt(file, data, size, offset)) {
    SIF_Services_Free(services, data);
    return -3;
  }
  int32_t result = 0;
  if (signature == kA2B0) {
    Lut lut;
    int32_t parsed = parseLut(data, size, &lut);
    // The kept buffer now belongs to found and is freed by load, not here.
    if (parsed == 1) {
      // A later table replaces an earlier one.
      SIF_Services_Free(services, found->lutTag);
      found->lutTag = data;
      found->lut = lut;
      return 0;
    }
    // An A2B0 tag of another type gives 0 and is dropped; a malformed table gives -6.
    result = parsed;
  }
  for (int k = 0; k < 3; ++k) {
    if (signature == kTrc[k]) {
      // Curves are written into the table as they are read, before the profile as a whole is known
      // to be usable.
      result = readCurve(data, size, table->curves[k]);
      if (result == 0) found->curvePresent[k] = true;
    }
  }
  for (int k = 0; k < 4; ++k) {
    if (signature == kXyzTags[k]) {
      // An XYZ tag holds its type, four reserved bytes, then three s15.16 values starting at
      // offset 8, 20 bytes in all.
      if (size < 20 || be32(data) != kXyz) {
        result = -6;
      } else {
        for (int c = 0; c < 3; ++c) found->xyz[k][c] = s15Fixed16(data + 8 + 4 * c);
        found->xyzPresent[k] = true;
      }
    }
  }
  SIF_Services_Free(services, data);
  return result;
}

bool ofInterest(uint32_t signature) {
  if (signature == kA2B0) return true;
  for (uint32_t s : kTrc)
    if (signature == s) return true;
  for (uint32_t s : kXyzTags)
    if (signature == s) return true;
  return false;
}

// The reading steps after the file is open; the table's status is set here.
int32_t load(SIF_Services* services, const ProfileFile& file, RND_IccTable* table) {
  uint8_t header[kHeaderBytes];
  if (file.size < kHeaderBytes || !readAt(file, header, kHeaderBytes, 0)) return -3;
  bool scanner = false, lab = false;
  int32_t result = checkHeaderBytes(header, &scanner, &lab);
  if (result != 0) return result;
  // A display profile with a Lab connection space is rejected, because only input profiles take
  // the grid path, the one that decodes Lab.
  if (!scanner && lab) return -6;
  int64_t count = be32(header + 128);
  // Sizes are compared in 64 bits, so a count up to 2^32 - 1 cannot wrap; the whole directory must
  // lie inside the file.
  if (count == 0 || kHeaderBytes + kTagEntryBytes * count > file.size) return -6;
  auto* tags =
      static_cast<uint8_t*>(SIF_Services_Alloc(services, static_cast<size_t>(count * 12)));
  if (tags == nullptr) return -8;
  if (!readAt(file, tags, count * kTagEntryBytes, kHeaderBytes)) {
    SIF_Services_Free(services, tags);
    return -3;
  }
  Found found;
  // The loop stops at the first tag that fails; tags not of interest are skipped without being
  // read.
  for (int64_t t = 0; t < count && result == 0; ++t) {
    const uint8_t* entry = tags + t * kTagEntryBytes;
    uint32_t signature = be32(entry);
    if (!ofInterest(signature)) continue;
    result = readTag(services, file, table, signature, be32(entry + 4), be32(entry + 8), &found);
  }
  SIF_Services_Free(services, tags);
  if (result == 0) {
    bool colorants = found.xyzPresent[0] && found.xyzPresent[1] && found.xyzPresent[2] &&
                     found.curvePresent[0] && found.curvePresent[1] && found.curvePresent[2];
    // An input profile with a table and a white point takes the grid. Otherwise the matrix needs
    // all three colorants, all three TRC curves and the white, so a display profile with an A2B0
    // table still takes the matrix.
    if (found.lutTag != nullptr && found.xyzPresent[kWhite] && scanner) {
      if (buildGrid(services, table, found.lut, lab, found.xyz[kWhite]) == 0) {
        table->status = RND_ICC_STATUS_GRID;
      } else {
        // Any grid failure, including a failed allocation, ends as -6.
        result = -6;
      }
    } else if (colorants && found.xyzPresent[kWhite]) {
      result = buildMatrix(table, found.xyz);
      if (result == 0) table->status = RND_ICC_STATUS_MATRIX;
    } else {
      result = -6;
    }
  }
  // The kept table is freed on every path out of the tag loop.
  SIF_Services_Free(services, found.lutTag);
  return result;
}

}  // namespace

// Checks only the header: it needs no services, allocates nothing and leaves the table's status as
// it was. A failed close is returned only when the header passed.
int32_t RND_Icc_CheckHeader(RND_IccTable* table) {
  if (table == nullptr) return -1;
  ProfileFile file;
  int32_t result = openProfile(table, &file);
  if (result != 0) return result;
  uint8_t header[kHeaderBytes];
  if (file.size < kHeaderBytes || !readAt(file, header, kHeaderBytes, 0)) {
    result = -3;
  } else {
    bool scanner = false, lab = false;
    result = checkHeaderBytes(header, &scanner, &lab);
  }
  int32_t closed = closeProfile(&file);
  return result == 0 ? closed : result;
}

int32_t RND_Icc_LoadProfile(SIF_Services* services, RND_IccTable* table) {
  if (table == nullptr) return -1;
  // Set first, so every early return leaves the table unusable.
  table->status = RND_ICC_STATUS_UNUSABLE;
  if (services == nullptr) return -8;
  ProfileFile file;
  int32_t result = openProfile(table, &file);
  if (result != 0) return result;
  result = load(services, file, table);
  int32_t closed = closeProfile(&file);
  // A failed close after a successful load still makes the table unusable.
  if (result == 0 && closed != 0) {
    table->status = RND_ICC_STATUS_UNUSABLE;
    return closed;
  }
  if (result != 0) table->status = RND_ICC_STATUS_UNUSABLE;
  return result;
}
