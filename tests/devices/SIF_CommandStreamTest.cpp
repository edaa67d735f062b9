// The device command stream writer against byte tables written out by hand and
// against the test-side reader: length elements at their boundaries, the page
// attributes of the four sinks for a standard and a custom page, the two plane
// prefixes, and the sum of write results when a write fails.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/src/SIF_CommandStream.h"
#include "support/DeviceStreamReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects the elements; the write with index failAt fails.
struct Target {
  // Bytes from every write that succeeded, in order; a failed write adds nothing here.
  Bytes bytes;
  // Holds one entry per call, failed calls included, so its size is the number of write calls made
  // so far.
  std::vector<int32_t> sizes;
  int32_t failAt = -1;
  // Matches the write callback the stream is built with: the opaque target pointer, then the data
  // and its count. It returns 0 on success and -1 for the failing call.
  static int32_t write(void* target, const uint8_t* data, int32_t count) {
    auto* t = static_cast<Target*>(target);
    // The index is taken before the push, so failAt counts the earlier calls from zero. The
    // default -1 never equals a size, so nothing fails.
    const bool fail = static_cast<int32_t>(t->sizes.size()) == t->failAt;
    t->sizes.push_back(count);
    if (fail) return -1;
    t->bytes.insert(t->bytes.end(), data, data + count);
    return 0;
  }
  // The stream keeps this Target's address, so the Target must outlive every use of the returned
  // stream.
  SIF_CommandStream stream() { return SIF_CommandStream{write, this}; }
};

// The left operand is taken by value and appended to, so the expected tables can be chained with +
// without changing the pieces.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Little-endian, low byte first: 0x1234 at offset 24 becomes 0x34, 0x12.
void put16(uint8_t* r, int at, uint16_t v) {
  r[at] = static_cast<uint8_t>(v);
  r[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* r, int at, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A page record: orientation, paper, custom 3000 x 2000, and distinct values
// in every passed-through field.
std::vector<uint8_t> pageRecord(uint16_t orientation, uint16_t paper) {
  // Zero-filled, so every offset not set below reads as 0.
  std::vector<uint8_t> r(SIF_PAGE_RECORD_BYTES, 0);
  put32(r.data(), 0, 52);
  put16(r.data(), 4, orientation);
  put16(r.data(), 6, paper);
  // The custom size sits at offsets 16 and 20 as 3000 then 2000. The expected tables show the
  // Vantor pages sorting this pair while KVR and Sink8 pages keep this order.
  put32(r.data(), 16, 3000);
  put32(r.data(), 20, 2000);
  // Of this value, only the low byte 0x34 appears in the expected pages, under attribute 0x96.
  put16(r.data(), 24, 0x1234);
  put16(r.data(), 26, 7);
  put16(r.data(), 28, 0x0102);
  put16(r.data(), 30, 3);
  put16(r.data(), 32, 9);
  put16(r.data(), 34, 1);
  r[46] = 5;
  r[47] = 5;
  r[48] = 2;
  r[49] = 5;
  return r;
}

// 32766 (0x7FFE) still takes the two-byte 0xA2 form, but 32767 already takes the four-byte 0xA4
// form. Example: 70000 = 0x00011170 is written low byte first as 0x70, 0x11, 0x01, 0x00.
TEST(CommandStream, LengthElementsTakeTheShortestFormBelow32767) {
  struct Case {
    uint32_t length;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0xA1, 0x00}},
      {255, {0xA1, 0xFF}},
      {256, {0xA2, 0x00, 0x01}},
      {32766, {0xA2, 0xFE, 0x7F}},
      {32767, {0xA4, 0xFF, 0x7F, 0x00, 0x00}},
      {70000, {0xA4, 0x70, 0x11, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    Target t;
    const SIF_CommandStream cs = t.stream();
    EXPECT_EQ(SIF_CommandStream_Length(&cs, c.length), 0);
    EXPECT_EQ(t.bytes, c.bytes) << c.length;
    // The type byte and the value are separate writes.
    EXPECT_EQ(t.sizes.size(), 2u);
    // The second write is the value alone, one byte shorter than the table.
    EXPECT_EQ(t.sizes[1], static_cast<int32_t>(c.bytes.size()) - 1);
  }
}

TEST(CommandStream, RasterAndBlankLineRecords) {
  Target t;
  const SIF_CommandStream cs = t.stream();
  EXPECT_EQ(SIF_CommandStream_RasterHeader(&cs, 3, 256), 0);
  EXPECT_EQ(SIF_CommandStream_RasterHeader(&cs, -1, 10), 0);
  EXPECT_EQ(SIF_CommandStream_BlankLines(&cs, 0x1234), 0);
  EXPECT_EQ(SIF_CommandStream_PageEnd(&cs), 0);
  EXPECT_EQ(t.bytes, (Bytes{'R', 0xA3, 0xA1, 3, 0xA4, 0xB1, 0xA2, 0x00, 0x01, 'R', 0xA4, 0xB1,
                            0xA1, 10, 'T', 0xB1, 0xA2, 0x34, 0x12, 'S', 'D'}));
  // Each operator, element type and value is written on its own; none is longer than 4 bytes.
  for (int32_t size : t.sizes) EXPECT_TRUE(size == 1 || size == 2 || size == 4) << size;
}

TEST(CommandStream, JobHeaders) {
  Target t;
  const SIF_CommandStream cs = t.stream();
  EXPECT_EQ(SIF_CommandStream_JobHeader(&cs, 0, true, 6, 1), 0);
  EXPECT_EQ(SIF_CommandStream_JobHeader(&cs, 0, false, 2, 1), 0);
  // With the flag false, only the 0x81 attribute follows 'A'. The 0x82 and 0x83 values take the
  // two-byte 0xA2 form even though 6 and 1 fit in one byte.
  EXPECT_EQ(t.bytes, (Bytes{'A', 0x81, 0xA1, 0, 0x82, 0xA2, 6, 0, 0x83, 0xA2, 1, 0,  //
                            'A', 0x81, 0xA1, 0}));
}

// The page attributes of the Vantor sinks (both generations share the layout;
// the values differ) for page 2 of 4960 x 7016.
Bytes vantorPage(const Bytes& orientation, const Bytes& paper, const Bytes& size,
                 const Bytes& codecModeFlagPlanesBits) {
  // 4960 = 0x1360 and 7016 = 0x1B68, each as four little-endian bytes. The same extent appears
  // under both 0x9A and 0xA2.
  const Bytes extent{0x60, 0x13, 0, 0, 0x68, 0x1B, 0, 0};
  return Bytes{'C', 0x91, 0xA1} + orientation + Bytes{0x92, 0xA1, 7, 0x93, 0xA1, 2, 0x94, 0xA1} +
         paper + Bytes{0x95, 0xC2} + size + Bytes{0x96, 0xA1, 0x34, 0x97, 0xC3, 0, 0, 0, 0} +
         Bytes{0x98, 0xA1, 1, 0x99, 0xA4, 2, 0, 0, 0, 0x9A, 0xC4} + extent +
         Bytes{0x9B, 0xA1, 3} + codecModeFlagPlanesBits + Bytes{0xA1, 0xA1, 9, 0xA2, 0xC4} +
         extent + Bytes{'Q'};
}

TEST(CommandStream, PageAttributesOfTheFourSinksByteForByte) {
  const std::vector<uint8_t> standard = pageRecord(0, 4);
  const std::vector<uint8_t> custom = pageRecord(0, 0xFF);
  const std::vector<uint8_t> customTurned = pageRecord(2, 0xFF);
  // EdgeSink2: Omba2, second descriptor, codec parameter 5: 0x8B / 8, five planes.
  const Bytes sink2Values{0x9C, 0xA1, 1, 0x9D, 0xA1, 0x8B, 0x9E, 0xA1, 2,
                          0x9F, 0xA1, 5, 0xA0, 0xA1, 8};
  // Type 9: codec 1, first descriptor of 8 bits: 17 / 8, one plane.
  const Bytes sink9Values{0x9C, 0xA1, 1, 0x9D, 0xA1, 17, 0x9E, 0xA1, 0,
                          0x9F, 0xA1, 1, 0xA0, 0xA1, 8};
  struct VantorCase {
    const std::vector<uint8_t>* record;
    bool secondGeneration;
    Bytes expected;
  };
  // A standard paper code still gets a 0x95 pair in Vantor pages, as four zero bytes.
  const Bytes none{0, 0, 0, 0};
  // 2000 = 0x07D0 and 3000 = 0x0BB8, smaller value first.
  const Bytes sorted{0xD0, 0x07, 0xB8, 0x0B};  // 2000, 3000
  // A custom record with orientation 0 expects orientation byte 1, and one with orientation 2
  // expects 0. A standard record passes its 0 through.
  const VantorCase vantor[] = {
      {&standard, true, vantorPage({0}, {4}, none, sink2Values)},
      {&custom, true, vantorPage({1}, {0xFF}, sorted, sink2Values)},
      {&customTurned, true, vantorPage({0}, {0xFF}, sorted, sink2Values)},
      {&standard, false, vantorPage({0}, {4}, none, sink9Values)},
      {&custom, false, vantorPage({1}, {0xFF}, sorted, sink9Values)},
  };
  for (const VantorCase& c : vantor) {
    SIF_VantorPage page{};
    page.record = c.record->data();
    page.pageNumber = 2;
    page.width = 4960;
    page.height = 7016;
    if (c.secondGeneration) {
      page.codec = 1;
      // According to the colour mode table below, these arguments give mode 0x8B and 8 bits per
      // pixel, which is what sink2Values expects under 0x9D and 0xA0.
      SIF_CommandStream_ColourMode(true, false, 8, 0x2001, 5, &page.colourMode, &page.bitsPerPixel);
      page.planeFlag = 2;
      page.planes = 5;
    } else {
      page.codec = 1;
      // These arguments give mode 17 and 8 bits per pixel, matching sink9Values.
      SIF_CommandStream_ColourMode(false, true, 8, 1, 0, &page.colourMode, &page.bitsPerPixel);
      page.planeFlag = 0;
      page.planes = 1;
    }
    Target t;
    const SIF_CommandStream cs = t.stream();
    EXPECT_EQ(SIF_CommandStream_VantorPage(&cs, &page), 0);
    EXPECT_EQ(t.bytes, c.expected);
  }

  // The KVR tail writes the extent twice around a fixed 0x9C value of 5 and a zero 0x97 pair.
  const Bytes kvrTail{0x9A, 0xC4, 0x60, 0x13, 0,    0, 0x68, 0x1B, 0, 0,    0x9C, 0xA1, 5,
                      0x97, 0xC3, 0,    0,    0,    0, 0xA2, 0xC4, 0x60, 0x13, 0,    0,    0x68,
                      0x1B, 0,    0,    'Q'};
  // Shared by the KVR and Sink8 pages up to the paper code byte.
  const Bytes head{'C', 0x91, 0xA1, 0, 0x92, 0xA1, 7, 0x93, 0xA1, 2, 0x94, 0xA1};
  const Bytes unsorted{0x95, 0xC2, 0xB8, 0x0B, 0xD0, 0x07, 0x96, 0xA1, 0x34};  // 3000, 2000
  {
    Target t;
    const SIF_CommandStream cs = t.stream();
    EXPECT_EQ(SIF_CommandStream_KVRPage(&cs, standard.data(), 4, 4960, 7016), 0);
    // Unlike the Vantor pages, a KVR page with a standard paper code has no 0x95 or 0x96 element
    // at all.
    EXPECT_EQ(t.bytes, head + Bytes{4} + kvrTail);
  }
  {
    Target t;
    const SIF_CommandStream cs = t.stream();
    EXPECT_EQ(SIF_CommandStream_KVRPage(&cs, custom.data(), 0xFF, 4960, 7016), 0);
    EXPECT_EQ(t.bytes, head + Bytes{0xFF} + unsorted + kvrTail);
  }
  const Bytes zeroPair{0x97, 0xC3, 0, 0, 0, 0, 'Q'};
  const Bytes ferlinCode{0x9C, 0xA1, 3};
  struct Sink8Case {
    const std::vector<uint8_t>* record;
    bool ferlin;
    Bytes expected;
  };
  // The ferlin flag only inserts 0x9C 0xA1 3 before the closing zero pair.
  const Sink8Case sink8[] = {
      {&standard, false, head + Bytes{4} + zeroPair},
      {&standard, true, head + Bytes{4} + ferlinCode + zeroPair},
      {&custom, false, head + Bytes{0xFF} + unsorted + zeroPair},
      {&custom, true, head + Bytes{0xFF} + unsorted + ferlinCode + zeroPair},
  };
  for (const Sink8Case& c : sink8) {
    Target t;
    const SIF_CommandStream cs = t.stream();
    EXPECT_EQ(SIF_CommandStream_Sink8Page(&cs, c.record->data(), c.ferlin), 0);
    EXPECT_EQ(t.bytes, c.expected) << c.ferlin;
  }
}

// With codec 0x2002, or a parameter other than 5, the modes differ: for example, true, true, 1 bit
// gives mode 1 with parameter 0 but 9 with parameter 5.
TEST(CommandStream, ColourModeTable) {
  struct Case {
    bool second, first;
    int32_t bits, codec, parameter;
    uint8_t mode, bpp;
  };
  const Case cases[] = {
      {true, true, 1, 0x2001, 0, 1, 1},      {true, true, 1, 0x2001, 5, 9, 1},
      {true, true, 1, 0x2002, 5, 1, 1},      {true, true, 8, 0x2001, 5, 9, 8},
      {true, false, 1, 0x2001, 5, 3, 1},     {true, false, 8, 0x2001, 5, 0x8B, 8},
      {true, false, 8, 0x2002, 5, 0x8B, 8},  {true, false, 8, 0x2001, 4, 22, 32},
      {false, true, 1, 1, 0, 1, 1},          {false, true, 8, 1, 0, 17, 8},
      {false, false, 1, 1, 0, 3, 1},         {false, false, 8, 1, 5, 22, 32},
  };
  for (const Case& c : cases) {
    uint8_t mode = 0, bpp = 0;
    SIF_CommandStream_ColourMode(c.second, c.first, c.bits, c.codec, c.parameter, &mode, &bpp);
    EXPECT_EQ(mode, c.mode) << c.second << c.first << c.bits << c.codec << c.parameter;
    EXPECT_EQ(bpp, c.bpp);
  }
}

TEST(CommandStream, Omba2PrefixForOneAndFivePlanes) {
  const int64_t sizes[5] = {100, 200, 300, 400, 500};
  for (int32_t planes : {1, 5}) {
    Target t;
    const SIF_CommandStream cs = t.stream();
    EXPECT_EQ(SIF_CommandStream_Omba2Prefix(&cs, 0x40010105, sizes, planes), 0);
    // A 32-byte header, plus one 4-byte size for each plane after the first.
    ASSERT_EQ(t.bytes.size(), 32u + 4u * static_cast<size_t>(planes - 1));
    // Offsets 4 to 7 carry the word 0x40010105 low byte first.
    Bytes expected{32, 0, 0, 0, 0x05, 0x01, 0x01, 0x40, 0x10, 0x32, 0x04, 0,
                   0xA1, 0x42, 0, 0, 0,    0,    0xFF, 0,    0,    0,    0, 0,
                   0,    0,    0, 0, 0,    0,    0,    0};
    // Only the first planes - 1 sizes are listed. With five planes that is 100, 200, 300 and 400,
    // so the reader takes what follows them as the last plane.
    for (int32_t p = 0; p + 1 < planes; ++p)
      expected = expected + Bytes{static_cast<uint8_t>(sizes[p]), static_cast<uint8_t>(sizes[p] >> 8),
                                  0, 0};
    EXPECT_EQ(t.bytes, expected);
    // Together with planes of those sizes the reader splits them back.
    Bytes data = t.bytes;
    // Each plane is filled with its own index, so a plane split at the wrong place fails the
    // comparison.
    for (int32_t p = 0; p < planes; ++p) data.resize(data.size() + static_cast<size_t>(sizes[p]), static_cast<uint8_t>(p));
    uint32_t word = 0;
    std::string error;
    const auto split = SplitOmba2Record(data, planes, &word, &error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(word, 0x40010105u);
    ASSERT_EQ(split.size(), static_cast<size_t>(planes));
    for (int32_t p = 0; p < planes; ++p) EXPECT_EQ(split[p], Bytes(static_cast<size_t>(sizes[p]), static_cast<uint8_t>(p)));
  }
}

TEST(CommandStream, FirstGenerationPrefixMasksThePlaneByte) {
  Target t;
  const SIF_CommandStream cs = t.stream();
  EXPECT_EQ(SIF_CommandStream_FirstPrefix(&cs, 0xC5), 0);
  // The plane argument 0xC5 comes out as 0x05 at offset 4, with offsets 6 and 7 zero. The whole
  // prefix is 24 bytes.
  EXPECT_EQ(t.bytes, (Bytes{24, 0, 0, 0, 0x05, 0x01, 0, 0, 0x10, 0x32, 0x04, 0,
                            0xA1, 0x42, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0}));
  // Six writes of 4 bytes, 24 bytes in all.
  EXPECT_EQ(t.sizes, std::vector<int32_t>(6, 4));
}

TEST(CommandStream, AFailedWriteMakesTheRecordsResultNonZero) {
  // The paper code 0xFF takes the custom branch, which adds the size elements and so more writes
  // to fail.
  const std::vector<uint8_t> record = pageRecord(0, 0xFF);
  SIF_VantorPage page{};
  page.record = record.data();
  Target all;
  const SIF_CommandStream cs = all.stream();
  // A clean run first counts the writes. Then each one in turn is made to fail.
  ASSERT_EQ(SIF_CommandStream_VantorPage(&cs, &page), 0);
  for (int32_t i = 0; i < static_cast<int32_t>(all.sizes.size()); ++i) {
    Target t;
    t.failAt = i;
    const SIF_CommandStream failing = t.stream();
    // A single failed write anywhere turns the page result negative.
    EXPECT_LT(SIF_CommandStream_VantorPage(&failing, &page), 0) << i;
    // Every element is still offered: the record goes on after a failure.
    EXPECT_EQ(t.sizes.size(), all.sizes.size());
  }
}

TEST(CommandStream, ReaderReadsAJobTheWriterWrote) {
  Target t;
  const SIF_CommandStream cs = t.stream();
  const std::vector<uint8_t> record = pageRecord(1, 4);
  ASSERT_EQ(SIF_CommandStream_JobHeader(&cs, 0, true, 2, 1), 0);
  ASSERT_EQ(SIF_CommandStream_Sink8Page(&cs, record.data(), false), 0);
  ASSERT_EQ(SIF_CommandStream_RasterHeader(&cs, -1, 3), 0);
  // Appended directly as the 3-byte payload announced just above. Because they spell operators,
  // the reader passes only if it skips raster data by its length.
  t.bytes.insert(t.bytes.end(), {'S', 'D', 'B'});  // data bytes that look like operators
  ASSERT_EQ(SIF_CommandStream_BlankLines(&cs, 4), 0);
  ASSERT_EQ(SIF_CommandStream_PageEnd(&cs), 0);
  ASSERT_EQ(SIF_CommandStream_Operator(&cs, 'B'), 0);
  const DeviceJob job = ReadDeviceStream(t.bytes);
  ASSERT_TRUE(job.ok) << job.error;
  // The final 'B' comes from the Operator call. The 'S', 'D', 'B' inside the payload must not
  // appear here.
  EXPECT_EQ(job.operators, "ACQRTSDB");
  ASSERT_EQ(job.pages.size(), 1u);
  // The record's orientation 1 is read back as the 0x91 value.
  EXPECT_EQ(job.pages[0].attribute(0x91).first, 1u);
  ASSERT_EQ(job.pages[0].records.size(), 2u);
  EXPECT_EQ(job.pages[0].records[0].data, (Bytes{'S', 'D', 'B'}));
  EXPECT_EQ(job.pages[0].records[1].count, 4u);
  // A length in a longer form than it needs is refused.
  Bytes loose{'A', 0x81, 0xA1, 0, 'C', 'Q', 'R', 0xA4, 0xB1, 0xA2, 3, 0, 1, 2, 3, 'S', 'D'};
  EXPECT_FALSE(ReadDeviceStream(loose).ok);
}

}  // namespace
