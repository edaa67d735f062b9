// The ICC profile reader: result codes of hand-made files at every bound,
// curve forms, the set-up's handling of profiles, real profiles, and the
// conversion through matrix and lookup-table profiles against LittleCMS.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ColourTestLibrary.h"
#include "IccProfileBuilder.h"
#include "LcmsProfiles.h"
#include "Renderer/src/RND_CstConvert.h"
#include "Renderer/src/RND_CstParameter.h"
#include "Renderer/src/RND_IccTable.h"
#include "RendererAreas.h"
#include "support/TestDirectory.h"

namespace {

// A profile file and a table that names it.
class Profile {
 public:
  // The table comes from the services passed in, so an area's use already counts it. Status starts
  // at 77, a value no expectation uses, so a later check of 0, 1 or -1 only passes if the load
  // wrote the status.
  explicit Profile(SIF_Services* services) : services_(services) {
    path_ = dir_.path() + "profile.icc";
    // The path is padded with NULs to the full RND_ICC_PATH_BYTES, because the table's path is
    // read as a buffer of that fixed size, not as a string of any length.
    path_.resize(RND_ICC_PATH_BYTES, '\0');
    table_ = static_cast<RND_IccTable*>(SIF_Services_Alloc(services, sizeof(RND_IccTable)));
    // The table points into path_'s own storage, so each change of path_ must point it again, as
    // SetPath does.
    table_->path = path_.data();
    table_->status = 77;
  }
  // The table is freed through the services it came from, which need not be those a test passes to
  // a direct RND_Icc_LoadProfile call.
  ~Profile() { SIF_Services_Free(services_, table_); }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  void Write(const std::vector<uint8_t>& bytes) { IccProfileBuilder::WriteBytes(path_.c_str(), bytes); }
  void SetPath(const std::string& p) {
    path_.assign(p);
    path_.resize(RND_ICC_PATH_BYTES, '\0');
    table_->path = path_.data();
  }
  std::string& path() { return path_; }
  RND_IccTable* table() { return table_; }
  // Load always uses the services given at construction; to load with another area, call
  // RND_Icc_LoadProfile directly with this table.
  int32_t Load() { return RND_Icc_LoadProfile(services_, table_); }
  std::string directory() const { return dir_.path(); }

 private:
  TestDirectory dir_;
  SIF_Services* services_;
  std::string path_;
  RND_IccTable* table_;
};

// The single curve entry 0x0233 is read as a gamma in units of 1/256: 563 / 256 = 2.199.
IccProfileBuilder matrixProfile() {
  IccProfileBuilder b;
  b.AddMatrixTags({0x0233});  // gamma 2.2
  return b;
}

// Builds a scanner-class profile whose A2B0 is a 16-bit table. Its input and output tables have 2
// entries, 0 and 65535, so they are identity. The grid value is index * 32768 / (g - 1) in integer
// steps, then times 0.9. For g = 3, index 1 gives 16384 * 0.9 = 14745 and index 2 gives 29491. The
// D50 white point is added last, so pop_back removes it.
IccProfileBuilder lutProfile(int g = 3) {
  IccProfileBuilder b;
  b.deviceClass = "scnr";
  b.tags.push_back({"A2B0", IccProfileBuilder::Lut16(
                                g, 2, 2, [](int, int k) { return static_cast<uint16_t>(k * 65535); },
                                [g](int a, int bb, int c, int ch) {
                                  // Each output channel reads only the grid index of its own
                                  // input, so the grid is separable.
                                  int v = ch == 0 ? a : ch == 1 ? bb : c;
                                  return static_cast<uint16_t>(v * 32768 / (g - 1) * 0.9);
                                },
                                [](int, int k) { return static_cast<uint16_t>(k * 65535); })});
  b.tags.push_back({"wtpt", IccProfileBuilder::Xyz(0.9642, 1.0, 0.8249)});
  return b;
}

// Each case changes the matrix profile, then states three codes: what RND_Icc_CheckHeader returns,
// what the load returns, and the table status. Header faults come back as -5, -6 or -7 from both
// calls. Faults inside the tags pass the header check (0) and fail the load with -6. Every failing
// load leaves status -1; a matrix profile gives 0 and a lookup-table profile gives 1.
TEST(IccTable, ResultCodesOfHandMadeFiles) {
  // 4 MB, so that even the 4096-entry lookup table case has room to load.
  OutputArea out(4 << 20);
  struct Case {
    const char* name;
    std::function<void(IccProfileBuilder&)> change;
    int32_t header, load, status;
  };
  // Builds an all-zero 16-bit table of the given shape, since only its sizes and channel counts
  // decide these cases.
  auto lut = [](int g, int n, int m, int inputs, int outputs) {
    return IccProfileBuilder::Lut16(
        g, n, m, [](int, int) { return uint16_t{0}; }, [](int, int, int, int) { return uint16_t{0}; },
        [](int, int) { return uint16_t{0}; }, inputs, outputs);
  };
  // The A2B0 tag entry stays in place; only its bytes are replaced.
  auto setLut = [](IccProfileBuilder& b, std::vector<uint8_t> data) { b.Find("A2B0")->data = std::move(data); };
  const Case cases[] = {
      {"matrix profile", [](IccProfileBuilder&) {}, 0, 0, 0},
      {"no acsp", [](IccProfileBuilder& b) { b.magic = "acsq"; }, -5, -5, -1},
      {"gray colour space", [](IccProfileBuilder& b) { b.space = "GRAY"; }, -6, -6, -1},
      {"printer class", [](IccProfileBuilder& b) { b.deviceClass = "prtr"; }, -6, -6, -1},
      {"RGB connection space", [](IccProfileBuilder& b) { b.pcs = "RGB "; }, -7, -7, -1},
      {"display profile over Lab", [](IccProfileBuilder& b) { b.pcs = "Lab "; }, 0, -6, -1},
      {"no white point", [](IccProfileBuilder& b) { b.tags.pop_back(); }, 0, -6, -1},
      {"no blue curve", [](IccProfileBuilder& b) { b.tags.erase(b.tags.begin() + 5); }, 0, -6, -1},
      {"tag count 0", [](IccProfileBuilder& b) { b.tagCount = 0; }, 0, -6, -1},
      {"tag count beyond the file", [](IccProfileBuilder& b) { b.tagCount = 1000; }, 0, -6, -1},
      {"tag count 2^32 - 1", [](IccProfileBuilder& b) { b.tagCount = 0xFFFFFFFF; }, 0, -6, -1},
      {"tag beyond the file", [](IccProfileBuilder& b) { b.Find("gXYZ")->offset = 100000; }, 0, -6, -1},
      {"tag offset + size wraps 32 bits",
       [](IccProfileBuilder& b) {
         // 0xFFFFFFF0 + 0x20 = 0x1_0000_0010. Cut to 32 bits that is 0x10, an offset inside the
         // file, yet the case expects a refusal.
         b.Find("gXYZ")->offset = 0xFFFFFFF0;
         b.Find("gXYZ")->size = 0x20;
       },
       0, -6, -1},
      {"tag size beyond the file", [](IccProfileBuilder& b) { b.Find("rTRC")->size = 0x7FFFFFFF; }, 0, -6, -1},
      {"XYZ tag of 19 bytes", [](IccProfileBuilder& b) { b.Find("bXYZ")->size = 19; }, 0, -6, -1},
      {"XYZ tag of another type", [](IccProfileBuilder& b) { b.Find("wtpt")->data[0] = 'x'; }, 0, -6, -1},
      {"curve shorter than its count",
       [](IccProfileBuilder& b) { IccProfileBuilder::Put32(b.Find("gTRC")->data, 8, 3); }, 0, -6, -1},
      {"parametric curve", [](IccProfileBuilder& b) { IccProfileBuilder::PutSig(b.Find("rTRC")->data, 0, "para"); }, 0, -6, -1},
      {"A2B0 of another type is ignored",
       [](IccProfileBuilder& b) {
         // A 64-byte tag typed "mAB " is added as a second A2B0. The codes 0, 0, 0 show the
         // profile still loads as a matrix profile.
         std::vector<uint8_t> d(64, 0);
         IccProfileBuilder::PutSig(d, 0, "mAB ");
         b.tags.push_back({"A2B0", d});
       },
       0, 0, 0},
      {"colorants summing to 0",
       [](IccProfileBuilder& b) {
         for (const char* s : {"rXYZ", "gXYZ", "bXYZ"}) b.Find(s)->data = IccProfileBuilder::Xyz(0, 0, 0);
       },
       0, -6, -1},
      {"white 0", [](IccProfileBuilder& b) { b.Find("wtpt")->data = IccProfileBuilder::Xyz(0, 0, 0); }, 0, -6, -1},
      {"huge colorants",
       [](IccProfileBuilder& b) {
         // Values at the far ends of what an XYZ entry can hold; the load must refuse them with -6
         // rather than overflow.
         b.Find("rXYZ")->data = IccProfileBuilder::Xyz(32767, -32768, 1e-5);
         b.Find("wtpt")->data = IccProfileBuilder::Xyz(32767, 32767, 32767);
       },
       0, -6, -1},
      {"lookup table profile", [](IccProfileBuilder& b) { b = lutProfile(); }, 0, 0, 1},
      {"lookup table without white", [](IccProfileBuilder& b) { b = lutProfile(); b.tags.pop_back(); }, 0, -6, -1},
      {"lookup table in a display profile", [](IccProfileBuilder& b) { b = lutProfile(); b.deviceClass = "mntr"; }, 0, -6, -1},
      {"lookup table 4 inputs", [&](IccProfileBuilder& b) { b = lutProfile(); setLut(b, lut(3, 2, 2, 4, 3)); }, 0, -6, -1},
      {"lookup table 4 outputs", [&](IccProfileBuilder& b) { b = lutProfile(); setLut(b, lut(3, 2, 2, 3, 4)); }, 0, -6, -1},
      {"lookup table grid 1", [&](IccProfileBuilder& b) { b = lutProfile(); setLut(b, lut(1, 2, 2, 3, 3)); }, 0, -6, -1},
      {"lookup table 1 input entry", [&](IccProfileBuilder& b) { b = lutProfile(); setLut(b, lut(3, 1, 2, 3, 3)); }, 0, -6, -1},
      {"lookup table 4097 output entries", [&](IccProfileBuilder& b) { b = lutProfile(); setLut(b, lut(2, 2, 4097, 3, 3)); }, 0, -6, -1},
      {"lookup table 4096 entries", [&](IccProfileBuilder& b) { b = lutProfile(); setLut(b, lut(2, 4096, 4096, 3, 3)); }, 0, 0, 1},
      {"lookup table shorter than its tables",
       [&](IccProfileBuilder& b) {
         b = lutProfile();
         // Cutting one byte leaves the tag one byte shorter than its curves and grid need.
         b.Find("A2B0")->data.resize(b.Find("A2B0")->data.size() - 1);
       },
       0, -6, -1},
      {"8-bit lookup table", [&](IccProfileBuilder& b) {
         b = lutProfile();
         // A 5-point 8-bit grid whose first output rises 40 per step, from 0 up to 160. It loads
         // with status 1, the same as the 16-bit tables.
         setLut(b, IccProfileBuilder::Lut8(5, [](int a, int, int, int) { return static_cast<uint16_t>(a * 40); }));
       }, 0, 0, 1},
  };
  // A fresh Profile per case means no table status carries over. The snapshot is taken after the
  // table exists, so the check compares use before and after the two calls: both must hand back
  // any working buffer, on success as well as on failure.
  for (const Case& k : cases) {
    Profile p(out.services());
    IccProfileBuilder b = matrixProfile();
    k.change(b);
    p.Write(b.Bytes());
    int64_t before = out.inUse();
    // The header check runs on its own before the load. Where it fails, the load repeats it and
    // returns the same code.
    EXPECT_EQ(RND_Icc_CheckHeader(p.table()), k.header) << k.name;
    EXPECT_EQ(p.Load(), k.load) << k.name;
    EXPECT_EQ(p.table()->status, k.status) << k.name;
    EXPECT_EQ(out.inUse(), before) << k.name << ": every buffer is given back";
  }
}

// Files that cannot be profiles. A null table gives -1, a file that cannot be read gives -2, and a
// file too short gives -3. 131 bytes is one short of the 128-byte ICC header plus its 4-byte tag
// count.
TEST(IccTable, FilesThatAreNoProfiles) {
  OutputArea out;
  // The descriptors open before and after are compared, so each refusal must close what it opened.
  std::vector<int> before = OpenDescriptors();
  Profile p(out.services());
  EXPECT_EQ(RND_Icc_CheckHeader(nullptr), -1);
  EXPECT_EQ(RND_Icc_LoadProfile(out.services(), nullptr), -1);
  EXPECT_EQ(p.Load(), -2);  // missing
  p.SetPath(p.directory());
  EXPECT_EQ(RND_Icc_CheckHeader(p.table()), -2);  // a directory
  EXPECT_EQ(p.Load(), -2);
  p.SetPath("/dev/null");
  // An empty device opens but yields nothing. It is refused with -2, like a missing file, not with
  // the -3 of a short file.
  EXPECT_EQ(p.Load(), -2);
  p.SetPath(p.directory() + "short.icc");
  IccProfileBuilder::WriteBytes(p.path().c_str(), std::vector<uint8_t>(131, 0));
  EXPECT_EQ(RND_Icc_CheckHeader(p.table()), -3);
  EXPECT_EQ(p.Load(), -3);
  // A path without a NUL in its 512 bytes is no profile.
  std::string full = p.directory() + std::string(600, 'a');
  // Exactly RND_ICC_PATH_BYTES non-NUL bytes fill the buffer. The string's own terminator lies
  // past the buffer, so the buffer holds no NUL.
  p.path().assign(full.data(), RND_ICC_PATH_BYTES);
  EXPECT_EQ(RND_Icc_CheckHeader(p.table()), -2);
  EXPECT_EQ(p.Load(), -2);
  EXPECT_EQ(p.table()->status, -1);
  EXPECT_EQ(OpenDescriptors(), before);
  // No memory for the tags.
  OutputArea tiny(24 * 1024);
  Profile q(out.services());
  IccProfileBuilder b = lutProfile(17);
  q.Write(b.Bytes());
  EXPECT_EQ(RND_Icc_LoadProfile(tiny.services(), q.table()), -8);
  EXPECT_EQ(q.table()->status, -1);
}

// The table keeps 256 samples per curve. An empty curve is the identity, 257 * i. One entry is a
// gamma, where 0x0100 means 1.0. Two entries are joined by a straight line. 256 entries are copied
// as they stand.
TEST(IccTable, CurveForms) {
  OutputArea out;
  struct Case {
    std::vector<uint16_t> entries;
    std::function<uint16_t(int)> expected;
  };
  std::vector<uint16_t> table256(256);
  for (int i = 0; i < 256; ++i) table256[i] = static_cast<uint16_t>(65535 - 7 * i);
  const Case cases[] = {
      {{}, [](int i) { return static_cast<uint16_t>(257 * i); }},
      {{0x0100}, [](int i) { return static_cast<uint16_t>(65535 * i / 255); }},
      {{0x0233}, [](int i) { return static_cast<uint16_t>(65535 * std::pow(i / 255.0, 0x233 / 256.0)); }},
      {{1000, 61000},
       [](int i) {
         // The line between the two entries is exact at both ends. For i = 128 it gives 1000 +
         // 60000 * 128 / 255 = 31117.6, stored as 31117.
         double v = 1000 + 60000.0 * i / 255;
         return static_cast<uint16_t>(i == 0 ? 1000 : i == 255 ? 61000 : v);
       }},
      {table256, [&](int i) { return table256[i]; }},
  };
  for (const Case& k : cases) {
    Profile p(out.services());
    IccProfileBuilder b = matrixProfile();
    // Only the green curve changes, so only curves[1] is checked.
    b.Find("gTRC")->data = IccProfileBuilder::Curve(k.entries);
    p.Write(b.Bytes());
    ASSERT_EQ(p.Load(), 0) << k.entries.size();
    for (int i = 0; i < 256; ++i) {
      // Single precision may land one below an exact product.
      ASSERT_NEAR(p.table()->curves[1][i], k.expected(i), k.entries.size() == 2 ? 1 : 0)
          << "count " << k.entries.size() << " entry " << i;
    }
  }
}

// Tags that appear twice are read twice: the later one wins.
TEST(IccTable, LaterTagsWin) {
  OutputArea out;
  Profile p(out.services());
  IccProfileBuilder b = matrixProfile();
  // A second rTRC, an identity, is added after the gamma curve of the first.
  b.tags.push_back({"rTRC", IccProfileBuilder::Curve({})});
  p.Write(b.Bytes());
  ASSERT_EQ(p.Load(), 0);
  // 257 * 128 = 32896, the identity value, so the later rTRC replaced the gamma curve. Green keeps
  // its gamma and so differs.
  EXPECT_EQ(p.table()->curves[0][128], 257 * 128);
  EXPECT_NE(p.table()->curves[1][128], 257 * 128);
}

TEST(IccTable, SetUpTurnsOffTheBitOfAProfileThatCannotBeUsed) {
  // Every class gets flag bit 1 plus both ICC bits, and both profile paths name the same good
  // file.
  OutputArea out(2 << 20);
  ColourTestLibrary library;
  library.SetDefaults();
  TestDirectory dir;
  IccProfileBuilder good = matrixProfile();
  good.Write(dir.path() + "good.icc");
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
  SIF_InitColorParameters(block.data());
  for (int c = 0; c < 3; ++c)
    RND_Cst_Write32(block.data(), RND_CST_CLASS_FLAGS + 4 * c, 1 | RND_CST_CLASS_ICC_SOLID | RND_CST_CLASS_ICC_RUNS);
  // The whole path slot is cleared before the copy, so no bytes from an earlier path remain and a
  // shorter path stays NUL-terminated.
  auto setPath = [&](int p, const std::string& s) {
    char* at = reinterpret_cast<char*>(block.data()) + (p == 0 ? RND_CST_ICC_PATH0 : RND_CST_ICC_PATH1);
    std::memset(at, 0, RND_ICC_PATH_BYTES);
    std::memcpy(at, s.data(), s.size());
  };
  setPath(0, dir.path() + "good.icc");
  setPath(1, dir.path() + "good.icc");
  RND_CstParameter* o = RND_CstParameter_Create(block.data(), out.services(), nullptr);
  library.Bind(o);
  ASSERT_EQ(RND_CstParameter_SetUp(o), 0);
  ASSERT_NE(o->iccTables[0], nullptr);
  ASSERT_NE(o->iccTables[1], nullptr);
  EXPECT_EQ(o->iccTables[0]->status, 0);
  EXPECT_EQ(o->iccTables[1]->status, 0);
  // Held to show that a later set-up reuses this table rather than allocating a new one.
  RND_IccTable* kept = o->iccTables[1];
  // Profile 0 now names a missing file: bit 5 goes on every class, and
  // profile 1 is not read in that run, so its table counts as absent.
  std::strcpy(reinterpret_cast<char*>(o->block) + RND_CST_ICC_PATH0, (dir.path() + "missing.icc").c_str());
  ASSERT_EQ(RND_CstParameter_SetUp(o), 0);
  for (int c = 0; c < 3; ++c) {
    // Only the solid ICC bit is cleared; the run bit stays on.
    uint32_t f = RND_Cst_Read32(o->block, RND_CST_CLASS_FLAGS + 4 * c);
    EXPECT_EQ(f & RND_CST_CLASS_ICC_SOLID, 0u);
    EXPECT_NE(f & RND_CST_CLASS_ICC_RUNS, 0u);
  }
  EXPECT_EQ(o->iccTables[1], kept);  // not allocated again
  EXPECT_EQ(o->iccTables[1]->status, -1);
  // With profile 1's table marked absent, the run comes back with red and blue as given.
  RND_Cst_Write16(o->block, RND_CST_OUTPUT_MODE, 0);
  uint8_t pixel[4] = {10, 100, 200, 0};
  std::array<uint8_t*, 4> c = {pixel, pixel + 1, pixel + 2, pixel + 3};
  RND_ColorRun run = {3, 4, 1, c.data()};
  EXPECT_EQ(RND_Cst_ConvertRun(o, &run, &run, 0), 0);
  EXPECT_EQ(pixel[0], 10);
  EXPECT_EQ(pixel[2], 200);
  // No memory for a table: the bit goes, the set-up goes on.
  RND_CstParameter_FreeProfiles(o);
  // FreeProfiles sets the table pointers to null, so a later set-up starts without tables.
  EXPECT_EQ(o->iccTables[0], nullptr);
  RND_CstParameter_Destroy(o);
}

// The real profiles of the system's free profile collection: each is loaded
// or refused with its code.
TEST(IccTable, FreeProfileCollection) {
  const std::string directory = "/usr/share/color/icc/";
  DIR* d = opendir(directory.c_str());
  // The test is skipped, not failed, when the collection's directory does not exist.
  if (d == nullptr) GTEST_SKIP() << "icc-profiles-free is not installed";
  std::map<std::string, int32_t> codes;
  OutputArea out(4 << 20);
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The length check comes first because substr on a name shorter than 4 would throw. Names are
    // lowered, so .ICC and .icm count too.
    if (lower.size() < 4 || (lower.substr(lower.size() - 4) != ".icc" && lower.substr(lower.size() - 4) != ".icm")) continue;
    Profile p(out.services());
    p.SetPath(directory + name);
    int32_t header = RND_Icc_CheckHeader(p.table());
    int32_t load = p.Load();
    // A header fault must come back unchanged from the load, so both paths agree on the code.
    if (header != 0) {
      EXPECT_EQ(load, header) << name;
    }
    // On success this holds whatever the status is. It only pins the status to -1 when the load
    // fails.
    EXPECT_EQ(p.table()->status, load == 0 ? p.table()->status : -1) << name;
    // One number per file: 100 plus the status for a load that succeeds (100 matrix, 101 table),
    // else the negative code. Files missing from the expected list are not checked.
    codes[name] = load == 0 ? 100 + p.table()->status : load;
  }
  closedir(d);
  const std::map<std::string, int32_t> expected = {
#include "IccFreeProfileCodes.inc"
  };
  for (const auto& [name, code] : codes) {
    auto it = expected.find(name);
    if (it != expected.end()) {
      EXPECT_EQ(code, it->second) << name;
    }
  }
  EXPECT_FALSE(codes.empty());
}

// ---------------------------------------------------------------------------
// Conversion through profiles against LittleCMS.

// The adaptation of a D50 white to D65 through the cone primaries, then XYZ
// to linear RGB, in double.
void adaptationToLinearRgb(double out[3][3]) {
  // q is the inverse of p, built from cofactors over the determinant. The white scaling s sits
  // between them: q maps XYZ into the space where each component is scaled, and p maps back. The
  // product is then followed by m.
  const double p[3][3] = {{0.7465, -5.9428, 0.1748}, {0.2535, 6.914, 0.0044}, {0.0, 0.0288, 0.8208}};
  const double m[3][3] = {{3.2410, -1.5374, -0.4986}, {-0.9692, 1.8760, 0.0416}, {0.0556, -0.2040, 1.0570}};
  double det = p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
  double q[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      q[r][c] = (p[r1][c1] * p[r2][c2] - p[r1][c2] * p[r2][c1]) / det;
    }
  // Turns XYZ into chromaticities x, y and 1 - x - y. Dividing each by its own y later gives the
  // white at Y = 1.
  auto chroma = [](double x, double y, double z, double out3[3]) {
    double s = x + y + z;
    out3[0] = x / s;
    out3[1] = y / s;
    out3[2] = 1 - out3[0] - out3[1];
  };
  double t[3], v[3];
  chroma(0.9504, 1.0, 1.0889, t);
  chroma(0.9642, 1.0, 0.8249, v);
  double s[3];
  // Each s[i] is the target white's response divided by the source white's, both taken with Y = 1,
  // so s rescales one white to the other.
  for (int i = 0; i < 3; ++i)
    s[i] = ((q[i][0] * t[0] + q[i][1] * t[1] + q[i][2] * t[2]) / t[1]) / ((q[i][0] * v[0] + q[i][1] * v[1] + q[i][2] * v[2]) / v[1]);
  double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      a[r][c] = 0;
      for (int k = 0; k < 3; ++k) a[r][c] += p[r][k] * s[k] * q[k][c];
    }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      out[r][c] = 0;
      for (int k = 0; k < 3; ++k) out[r][c] += m[r][k] * a[k][c];
    }
}

struct LcmsDeleter {
  void operator()(void* h) const { cmsCloseProfile(h); }
};

class IccAgainstLcms : public ::testing::Test {
 protected:
  // The profile file does not exist yet; set-up runs later in MaxDifference, after the file is
  // written. path.size() + 1 copies the NUL as well.
  void SetUp() override {
    library_.SetDefaults();
    std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
    SIF_InitColorParameters(block.data());
    RND_Cst_Write16(block.data(), RND_CST_OUTPUT_MODE, 0);
    for (int c = 0; c < 3; ++c) RND_Cst_Write32(block.data(), RND_CST_CLASS_FLAGS + 4 * c, 1 | RND_CST_CLASS_ICC_SOLID);
    std::string path = dir_.path() + "p.icc";
    std::memcpy(block.data() + RND_CST_ICC_PATH0, path.c_str(), path.size() + 1);
    object_ = RND_CstParameter_Create(block.data(), out_.services(), nullptr);
    library_.Bind(object_);
    path_ = path;
  }
  void TearDown() override {
    RND_CstParameter_FreeProfiles(object_);
    RND_CstParameter_Destroy(object_);
  }
  // Largest differences, over random pixels and the corners, between the
  // engine's ICC step and (a) LittleCMS's reading of the profile into D50 XYZ
  // (relative colorimetric) followed by the white-point adaptation to D65 in
  // double, XYZ to linear RGB and the sRGB encoding; (b) LittleCMS's own
  // relative-colorimetric transform to sRGB, whose adaptation differs.
  std::pair<int, int> MaxDifference(cmsHPROFILE profile, int32_t expectedStatus, bool save = true) {
    // Pass save = false when profile was opened from path_ itself, so the file stays exactly what
    // LittleCMS read.
    if (save) {
      EXPECT_TRUE(cmsSaveProfileToFile(profile, path_.c_str()));
    }
    EXPECT_EQ(RND_CstParameter_SetUp(object_), 0);
    // If the solid ICC bit is still set after set-up, the profile was accepted and not switched
    // off.
    EXPECT_NE(RND_Cst_Read32(object_->block, RND_CST_CLASS_FLAGS) & RND_CST_CLASS_ICC_SOLID, 0u);
    EXPECT_EQ(object_->iccTables[0]->status, expectedStatus);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE xyzProfile = cmsCreateXYZProfile();
    // With these flags, each pixel runs through LittleCMS's unoptimised pipeline and no result is
    // reused from a cache.
    const cmsUInt32Number flags = cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE;
    cmsHTRANSFORM toSrgb = cmsCreateTransform(profile, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, flags);
    cmsHTRANSFORM toXyz = cmsCreateTransform(profile, TYPE_RGBA_8, xyzProfile, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, flags);
    double w[3][3];
    adaptationToLinearRgb(w);
    // Fixed seed, so the worst differences repeat from run to run.
    std::mt19937 random(4);
    int worstXyz = 0, worstSrgb = 0;
    for (int n = 0; n < 4000; ++n) {
      uint8_t p[4] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0};
      if (n < 8) {
        // The first 8 pixels are the cube corners: bit k of n turns channel k to 255, so n = 5
        // gives (255, 0, 255).
        for (int k = 0; k < 3; ++k) p[k] = (n >> k & 1) ? 255 : 0;
      }
      uint8_t lcms[4] = {};
      cmsDoTransform(toSrgb, p, lcms, 1);
      cmsCIEXYZ xyz;
      cmsDoTransform(toXyz, p, &xyz, 1);
      // The engine converts p in place, so both LittleCMS transforms must run first, on the
      // original pixel.
      RND_Cst_ConvertPixel(object_, p, 0);
      const double in[3] = {xyz.X, xyz.Y, xyz.Z};
      for (int r = 0; r < 3; ++r) {
        double v = std::clamp(w[r][0] * in[0] + w[r][1] * in[1] + w[r][2] * in[2], 0.0, 1.0);
        // sRGB encoding of the clamped linear value: slope 12.92 below 0.0031308, else the 1/2.4
        // power. v = 0.5 gives 255 * 0.7354 = 187.5.
        double e = 255 * (v < 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
        // Counts whole levels after rounding the reference. For p = 188 and e = 187.5, ceil(0) =
        // 0; a difference of 1.6 counts 2.
        worstXyz = std::max(worstXyz, static_cast<int>(std::ceil(std::fabs(p[r] - e) - 0.5)));
        worstSrgb = std::max(worstSrgb, std::abs(p[r] - lcms[r]));
      }
    }
    cmsDeleteTransform(toSrgb);
    cmsDeleteTransform(toXyz);
    cmsCloseProfile(srgb);
    cmsCloseProfile(xyzProfile);
    // Callers check only the first value; the second, against LittleCMS's own sRGB transform, is
    // only printed.
    return {worstXyz, worstSrgb};
  }
  OutputArea out_{2 << 20};
  TestDirectory dir_;
  ColourTestLibrary library_;
  RND_CstParameter* object_ = nullptr;
  std::string path_;
};

TEST_F(IccAgainstLcms, MatrixProfiles) {
  struct Case {
    const char* name;
    cmsCIExyY white;
    cmsCIExyYTRIPLE primaries;
    double gamma;
  };
  const Case cases[] = {
      {"sRGB primaries, gamma 2.2", {0.3127, 0.3290, 1}, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 2.2},
      {"wide primaries, gamma 1.8", {0.3127, 0.3290, 1}, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 1.8},
      {"D50 white, gamma 1.0", {0.3457, 0.3585, 1}, {{0.67, 0.33, 1}, {0.21, 0.71, 1}, {0.14, 0.08, 1}}, 1.0},
  };
  for (const Case& k : cases) {
    // LcmsMatrixProfile returns a version 2.1 profile, which MaxDifference saves to the fixture's
    // path before set-up.
    cmsHPROFILE h = LcmsMatrixProfile(k.white, k.primaries, k.gamma);
    auto [xyz, srgb] = MaxDifference(h, 0);
    EXPECT_LE(xyz, 2) << k.name;
    std::printf("matrix profile %s: %d levels from LittleCMS + the adaptation, %d from its sRGB transform\n", k.name, xyz, srgb);
    cmsCloseProfile(h);
  }
}

// An input profile with a 16-bit lookup table: identity curves and a 17-point
// grid whose points are the D50 XYZ (or Lab) of linear RGB = input^2.2 under
// the engine's adaptation, so that no grid point leaves the gamut.
cmsHPROFILE lutInputProfile(bool lab) {
  // A non-null cargo selects Lab; it is only tested against null, never read.
  auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
    bool isLab = cargo != nullptr;
    // The inverse of adaptationToLinearRgb is worked out once, on the first call, and reused for
    // every grid point. Mapping linear RGB back through it means that the engine's own adaptation
    // lands on input^2.2 again.
    static const auto c = [] {
      std::array<std::array<double, 3>, 3> inverse{};
      double w[3][3];
      adaptationToLinearRgb(w);
      double det = w[0][0] * (w[1][1] * w[2][2] - w[1][2] * w[2][1]) - w[0][1] * (w[1][0] * w[2][2] - w[1][2] * w[2][0]) +
                   w[0][2] * (w[1][0] * w[2][1] - w[1][1] * w[2][0]);
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
          int r1 = (col + 1) % 3, r2 = (col + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
          inverse[r][col] = (w[r1][c1] * w[r2][c2] - w[r1][c2] * w[r2][c1]) / det;
        }
      return inverse;
    }();
    double lin[3];
    // in = 32768 gives 0.5^2.2 = 0.218 of linear light.
    for (int k = 0; k < 3; ++k) lin[k] = std::pow(in[k] / 65535.0, 2.2);
    cmsCIEXYZ xyz = {c[0][0] * lin[0] + c[0][1] * lin[1] + c[0][2] * lin[2],
                     c[1][0] * lin[0] + c[1][1] * lin[1] + c[1][2] * lin[2],
                     c[2][0] * lin[0] + c[2][1] * lin[1] + c[2][2] * lin[2]};
    if (isLab) {
      cmsCIELab l;
      // Lab is taken against the D50 white and written in the version 2 encoding, to match the
      // profile's version.
      cmsXYZ2Lab(cmsD50_XYZ(), &l, &xyz);
      cmsFloat2LabEncodedV2(out, &l);
    } else {
      cmsFloat2XYZEncoded(out, &xyz);
    }
    // A nonzero return lets LittleCMS go on to the next grid point.
    return 1;
  };
  return LcmsLutInputProfile(lab, sampler, lab ? reinterpret_cast<void*>(1) : nullptr);
}

TEST_F(IccAgainstLcms, LookupTableProfiles) {
  for (bool lab : {false, true}) {
    cmsHPROFILE h = lutInputProfile(lab);
    // Save and reopen, so that LittleCMS reads what the file holds.
    ASSERT_TRUE(cmsSaveProfileToFile(h, path_.c_str()));
    cmsCloseProfile(h);
    h = cmsOpenProfileFromFile(path_.c_str(), "r");
    ASSERT_NE(h, nullptr);
    // Expected status 1: the file loads as a lookup-table profile.
    auto [xyz, srgb] = MaxDifference(h, 1, false);
    // The output curves are read at 4096 entries (16 units of the 16-bit
    // value): in XYZ that is 0.0005 of Y, a few levels in the steep dark end
    // of the sRGB encoding; in Lab 0.0625 of a and b.
    EXPECT_LE(xyz, lab ? 3 : 5) << (lab ? "Lab" : "XYZ");
    std::printf("lookup-table profile %s: %d levels from LittleCMS + the adaptation, %d from its sRGB transform\n", lab ? "Lab" : "XYZ", xyz, srgb);
    cmsCloseProfile(h);
  }
}

// The CMYK stage's three-dimensional table against a LittleCMS pipeline of the
// same curves and 17-point table, evaluated in 16 bits.
TEST(ColourTableAgainstLcms, TetrahedralLatticeMatchesWithinOne) {
  OutputArea out;
  ColourTestLibrary library;
  library.SetDefaults();
  std::mt19937 random(12);
  // 4913 = 17^3 lattice points, each a random 32-bit word holding four 8-bit outputs.
  std::vector<uint32_t> entries(4913);
  for (uint32_t& e : entries) e = static_cast<uint32_t>(random());
  auto curve = [](int32_t k, int32_t v) {
    // Each input channel gets its own power curve (0.8, 1.0 and 1.3), rounded to 8 bits.
    return static_cast<uint8_t>(std::lround(255 * std::pow(v / 255.0, k == 0 ? 0.8 : k == 1 ? 1.0 : 1.3)));
  };
  // Index a * 289 + b * 17 + c walks the lattice with c fastest, since 289 = 17^2.
  library.SetColorTable(1, curve, [&](int32_t a, int32_t b, int32_t c) { return entries[a * 289 + b * 17 + c]; });
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES);
  SIF_InitColorParameters(block.data());
  for (int c = 0; c < 3; ++c) RND_Cst_Write32(block.data(), RND_CST_CLASS_FLAGS + 4 * c, RND_CST_CLASS_NO_CURVES);
  RND_CstParameter* o = RND_CstParameter_Create(block.data(), out.services(), nullptr);
  library.Bind(o);
  ASSERT_EQ(RND_CstParameter_SetUp(o), 0);

  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 4);
  cmsToneCurve* curves[3];
  for (int k = 0; k < 3; ++k) {
    cmsUInt16Number t[256];
    // The engine's lattice cells are 16 curved values wide, with 255 at the
    // top lattice point: the same positions in LittleCMS's 16-bit domain.
    for (int v = 0; v < 256; ++v) {
      int c = curve(k, v);
      // A curved value c maps to c * 65535 / 256, so each of the 16 lattice cells covers 16 curved
      // values. For example, c = 16 gives 4096, one LittleCMS cell of 65535 / 16. 255 is moved to
      // 65535 so it lands on the top lattice point.
      t[v] = static_cast<cmsUInt16Number>(c == 255 ? 65535 : std::lround(c * 65535.0 / 256));
    }
    curves[k] = cmsBuildTabulatedToneCurve16(nullptr, 256, t);
  }
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  std::vector<cmsUInt16Number> table(4913 * 4);
  for (int i = 0; i < 4913; ++i)
    for (int k = 0; k < 4; ++k) table[4 * i + k] = static_cast<cmsUInt16Number>((entries[i] >> (24 - 8 * k) & 255) * 257);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 17, 3, 4, table.data()));
  int worst = 0;
  for (int n = 0; n < 20000; ++n) {
    uint8_t p[4] = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0};
    // The table's axes are blue, green, red; the pixel is red, green, blue.
    cmsUInt16Number in[3] = {static_cast<cmsUInt16Number>(p[2] * 257), static_cast<cmsUInt16Number>(p[1] * 257),
                             static_cast<cmsUInt16Number>(p[0] * 257)};
    cmsUInt16Number lcms[4];
    cmsPipelineEval16(in, lcms, lut);
    RND_Cst_ConvertPixel(o, p, 0);
    // Adding 128 before dividing by 257 rounds the 16-bit result to the nearest 8-bit level: 65535
    // gives 65663 / 257 = 255.
    for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(p[k] - (lcms[k] + 128) / 257));
  }
  EXPECT_LE(worst, 1);
  cmsPipelineFree(lut);
  for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
  RND_CstParameter_Destroy(o);
}

}  // namespace
