/*
 * Exercises the rop-reduction command converters through a fixture that keeps a running
 * drawing-attribute state. Commands passed to apply() change that state, steps made by newStep()
 * start from it, and convert() gives a copy of it to a converter along with a recording filter,
 * then returns the calls the converter sent as strings. Image and pattern helpers build inputs in
 * known pixel forms. args(), decode() and bitAt() turn recorded hex arguments back into records
 * and per-pixel bits so tests can check each pixel. TearDown destroys the steps and compares
 * inUse() with its value at SetUp, so each test must release every converter and command it keeps.
 */
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Imager/RopReduction/RopFixture.h"
#include "Imager/RopReduction/src/IMG_CommandAttribute.h"
#include "Imager/RopReduction/src/IMG_CommandConverter.h"
#include "Imager/RopReduction/src/IMG_CommandConverterDiColor.h"
#include "Imager/RopReduction/src/IMG_CommandConverterDiToDm.h"
#include "Imager/RopReduction/src/IMG_CommandConverterIc.h"
#include "Imager/RopReduction/src/IMG_CommandConverterScToPm.h"
#include "Imager/RopReduction/src/IMG_CommandEvaluator.h"
#include "Imager/RopReduction/src/IMG_CommandImage.h"
#include "Imager/RopReduction/src/IMG_CommandList.h"
#include "Imager/RopReduction/src/IMG_CommandPath.h"
#include "Imager/RopReduction/src/IMG_CommandSequence.h"
#include "Imager/RopReduction/src/IMG_RopSequence.h"
#include "doubles/IMGT_CommandStream.h"
#include "doubles/IMGT_RecordingFilter.h"

namespace {

// How a test image stores its pixels.
enum Form { RGB, GREY, PALETTE_BLACK_FIRST, PALETTE_WHITE_FIRST };

// Recorded calls show byte arguments as lowercase hex pairs, so expected strings are built with
// the same helper.
std::string hex(const void* data, size_t size) { return IMGT_Hex(data, size); }

// Shared fixture: a running state for commands, the steps to destroy at the end, and helpers that
// build inputs and read back what a converter sent.
class CommandConverterTest : public RopTest {
 protected:
  void SetUp() override {
    // Taken before anything is made, so TearDown can tell whether a test left objects behind.
    baseline = inUse();
    // The default state that apply() changes and that newStep() and convert() start from.
    running = IMG_DrawingAttribute_CreateDefault(context);
    ASSERT_NE(running, nullptr);
  }
  void TearDown() override {
    // Steps are destroyed here rather than in the tests; each destroy must report 0.
    for (IMG_CommandSequence* s : steps) EXPECT_EQ(IMG_CommandSequence_Destroy(s), 0);
    IMG_DrawingAttribute_Destroy(running);
    // Any converter, command or snapshot a test failed to release shows up as a difference here.
    EXPECT_EQ(inUse(), baseline);
  }

  // Creates a sequence of the given kind and code starting from the running state, and records it
  // for TearDown. It uses EXPECT rather than ASSERT because gtest's fatal assertions only work in
  // functions returning void.
  IMG_CommandSequence* newStep(int32_t kind, int32_t code) {
    IMG_CommandSequence* s = IMG_CommandSequence_Create(context, kind, code, running);
    EXPECT_NE(s, nullptr);
    steps.push_back(s);
    return s;
  }
  void add(IMG_CommandSequence* s, IMG_Command* c) {
    ASSERT_NE(c, nullptr);
    // A failed ASSERT here only leaves this helper, and the calling test goes on.
    ASSERT_EQ(IMG_CommandSequence_AddCommand(s, c, running), 0);
  }
  // Changes the running state, which later snapshots and steps inherit, then drops the caller's
  // reference to the command.
  void apply(IMG_Command* c) {
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(IMG_DrawingAttribute_ApplyCommand(running, c), 0);
    IMG_Command_Release(c);
  }

  // A DrawImage of width x height pixels, black where black[i] is set and
  // white elsewhere, in the given form.
  static IMG_ImageParameter imageRecord(Form form, int32_t width, int32_t height) {
    // Fixed placement values, so expected records can be rebuilt with the same call. Only the
    // pixel layout depends on the form.
    IMG_ImageParameter p{};
    p.x = 3;
    p.y = 4;
    p.a = 2;
    p.d = 0.5f;
    p.tx = 7;
    p.ty = 9;
    p.width = uint16_t(width);
    p.height = uint16_t(height);
    p.order = 1;
    p.widen = 1;
    p.ratioX = 0.5f;  // image resolution / output resolution
    p.ratioY = 0.25f;
    switch (form) {
      // RGB rows have one padding byte. For width 2 that is 3*2+1 = 7 bytes a row; for width 11 it
      // is 34.
      case RGB: p.colorSpace = 0, p.depth = 8, p.bytesPerRow = uint16_t(3 * width + 1); break;
      case GREY: p.colorSpace = 1, p.depth = 8, p.bytesPerRow = uint16_t(width); break;
      default:
        // One bit a pixel with two 3-byte palette entries, plus two padding bytes a row: width 11
        // gives (11+7)/8+2 = 4 bytes, and height 3 gives imageSize 12.
        p.colorSpace = 2, p.depth = 1, p.bytesPerRow = uint16_t((width + 7) / 8 + 2);
        p.paletteEntries = 2;
        p.paletteByteSize = 6;
    }
    p.imageSize = p.bytesPerRow * height;
    return p;
  }
  IMG_Command* image(Form form, int32_t width, int32_t height, const std::vector<bool>& black,
                     const std::vector<uint8_t>& maskData = {}) {
    IMG_ImageParameter p = imageRecord(form, width, height);
    // Zero-filled, so padding bytes stay 0 and each palette pixel starts at index 0.
    std::vector<uint8_t> data(size_t(p.imageSize), 0);
    // Row 0 puts black first and white second; row 1 is the reverse. A PALETTE_WHITE_FIRST image
    // therefore needs bit 1 for black.
    const uint8_t palette[2][6] = {{0, 0, 0, 255, 255, 255}, {255, 255, 255, 0, 0, 0}};
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const bool b = black[size_t(y * width + x)];
        uint8_t* row = data.data() + size_t(y) * p.bytesPerRow;
        if (form == RGB) std::memset(row + 3 * x, b ? 0 : 255, 3);
        // Grey bytes count ink: black is 255 and white is 0.
        if (form == GREY) row[x] = b ? 255 : 0;
        // With black first, a black pixel must pick entry 0, so its bit is cleared.
        const bool bit = form == PALETTE_BLACK_FIRST ? !b : b;
        // Bits are packed most significant first, eight pixels a byte.
        if (form >= PALETTE_BLACK_FIRST && bit) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    // Set after imageRecord, so it is 0 when no mask bytes are given.
    p.maskSize = int32_t(maskData.size());
    // A palette is passed only for the two palette forms, and a mask only when bytes were given.
    return IMG_Command_DrawImage(context, &p, maskData.empty() ? nullptr : maskData.data(),
                                 form >= PALETTE_BLACK_FIRST
                                     ? palette[form == PALETTE_WHITE_FIRST ? 1 : 0]
                                     : nullptr,
                                 data.data(), 0);
  }
  // The call a converter under test produces for one command, through the
  // converter's entry with a copy of the running snapshot.
  std::vector<std::string> convert(IMG_CommandConverter* c, IMG_Command* command,
                                   int32_t expectResult = 0) {
    // The snapshot is a copy, so a converter that changes its state cannot affect the running
    // state or later tests. Both the snapshot and the command are released before returning.
    IMGT_RecordingFilter target(context);
    IMG_DrawingAttribute* snapshot = IMG_DrawingAttribute_Copy(running);
    EXPECT_EQ(IMG_CommandConverter_Convert(c, snapshot, command, target.filter(), 1),
              expectResult);
    IMG_DrawingAttribute_Destroy(snapshot);
    IMG_Command_Release(command);
    return target.calls;
  }
  // The exact text the recording filter writes for a SetSolidColor call, e.g. solid(0,0,"ffffff")
  // gives "SetSolidColor(0,0,ffffff)".
  static std::string solid(int32_t target, int32_t form, const char* bytes) {
    return "SetSolidColor(" + std::to_string(target) + "," + std::to_string(form) + "," + bytes +
           ")";
  }

  int64_t baseline = 0;
  IMG_DrawingAttribute* running = nullptr;
  std::vector<IMG_CommandSequence*> steps;
};

// Bits of a 1-bit mask, MSB first, rows of (width + 7) / 8 bytes.
bool bitAt(const std::string& hexBits, int32_t width, int32_t x, int32_t y) {
  // Example: width 11 gives 2 bytes a row. Pixel (9,1) lies in byte 3, hex characters 6 and 7, and
  // is tested with mask 0x80 >> 1 = 0x40.
  const size_t row = size_t(width + 7) / 8;
  const size_t byte = size_t(y) * row + size_t(x / 8);
  const int v = std::stoi(hexBits.substr(2 * byte, 2), nullptr, 16);
  return (v & (0x80 >> (x % 8))) != 0;
}

// The arguments of a recorded call.
std::vector<std::string> args(const std::string& call) {
  std::vector<std::string> out;
  // Drops the call name, the opening parenthesis and the final closing one. It then splits on
  // every comma with no regard to nesting, so tests use it only on calls whose arguments hold no
  // commas.
  const std::string inner = call.substr(call.find('(') + 1, call.size() - call.find('(') - 2);
  size_t start = 0;
  // Running to i == size pushes the last argument. An empty argument list yields one empty string.
  for (size_t i = 0; i <= inner.size(); ++i)
    if (i == inner.size() || inner[i] == ',') {
      out.push_back(inner.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// Turns hex pairs into bytes and copies them over a zeroed T. A length mismatch is reported, but
// the copy is capped at sizeof(T). An odd trailing character is ignored.
template <class T>
T decode(const std::string& text) {
  T value{};
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    bytes.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  EXPECT_EQ(bytes.size(), sizeof(T));
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof(T)));
  return value;
}

TEST_F(CommandConverterTest, DiToDmPaintsTheSelectedPixelsInTheColour) {
  // Two pixels, black then white, in RGB: the mask marks the white one.
  const uint8_t white[3] = {255, 255, 255};
  // Selector 0 with a white colour: the converter first sets that colour, then sends the mask.
  IMG_CommandConverter* c = IMG_CommandConverterDiToDm_Create(context, 0, 1, 0, white, 1);
  ASSERT_NE(c, nullptr);
  std::vector<std::string> calls = convert(c, image(RGB, 2, 1, {true, false}));
  IMG_ImageMaskParameter expected{};
  const IMG_ImageParameter source = imageRecord(RGB, 2, 1);
  // The test expects the mask record to begin with the same eight float-sized placement fields as
  // the image record.
  std::memcpy(&expected, &source, 8 * sizeof(float));
  expected.width = 2;
  expected.height = 1;
  // Two one-bit pixels fit in a single byte, and there is one row. Unlike the source image, mask
  // rows carry no padding.
  expected.dataSize = 1;
  expected.polarity = 0;
  expected.flag = 1;
  expected.bitsTravel = 1;
  // The mask is stored no finer than the image would be.
  expected.ratioX = 0.5f;
  expected.ratioY = 0.25f;
  // The colour is set, the mask drawn, then the fill colour from the snapshot put back. The
  // default fill here is black.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], solid(0, 0, "ffffff"));
  // 40 has only bit 0x80 >> 1 set, i.e. x = 1, the white pixel. Under polarity 0 the painted
  // pixels are the clear ones, so only the black pixel is painted.
  EXPECT_EQ(calls[1], "DrawImageMask(" + hex(&expected, sizeof(expected)) + ",40)");
  EXPECT_EQ(calls[2], solid(0, 0, "000000"));  // the fill colour in force
  // Anything else passes on unchanged.
  calls = convert(c, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 2));
  IMGT_RecordingFilter direct(context);
  IMGT_CallDirect(direct.filter(), context, IMG_COMMAND_DRAW_RECTANGLE, 2);
  EXPECT_EQ(calls, direct.calls);
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
}

// For every form, selector and random picture: the DrawImageMask paints (bit
// equal to the polarity) exactly the pixels of the selected class; without a
// colour nothing else is sent.
TEST_F(CommandConverterTest, DiToDmMaskMatchesTheSelectedClassForEveryForm) {
  // Fixed seed, so each run tests the same pictures.
  std::mt19937 random(7);
  for (Form form : {RGB, GREY, PALETTE_BLACK_FIRST, PALETTE_WHITE_FIRST})
    for (int32_t selector : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "form " << form << " selector " << selector);
      const int32_t width = 11, height = 3;
      std::vector<bool> black(width * height);
      for (size_t i = 0; i < black.size(); ++i) black[i] = (random() & 1) != 0;
      // No colour is given, so the mask call is expected to be the only one.
      IMG_CommandConverter* c = IMG_CommandConverterDiToDm_Create(context, selector, 0, 0, nullptr, 1);
      const std::vector<std::string> calls = convert(c, image(form, width, height, black));
      ASSERT_EQ(calls.size(), 1u);
      const std::vector<std::string> a = args(calls[0]);
      const auto record = decode<IMG_ImageMaskParameter>(a[0]);
      // Palette index meaning is reversed in PALETTE_WHITE_FIRST, so the polarity must flip to
      // paint the same pixel class.
      EXPECT_EQ(record.polarity,
                (form == PALETTE_WHITE_FIRST ? 1 - selector : selector));
      // Width 11 needs (11+7)/8 = 2 bytes a row, times 3 rows.
      EXPECT_EQ(record.dataSize, 2 * height);
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          // A pixel is painted when its bit equals the polarity. Selector 0 must paint exactly the
          // black pixels and selector 1 exactly the white ones.
          const bool painted = bitAt(a[1], width, x, y) == (record.polarity == 1);
          EXPECT_EQ(painted, black[size_t(y * width + x)] == (selector == 0)) << x << "," << y;
        }
      EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
    }
}

TEST_F(CommandConverterTest, DiColorPaletteTable) {
  struct Row {
    // Zero recolours the black pixels, nonzero the white ones (see takesColour below).
    uint8_t recolourWhite;
    Form form;
    int32_t colorForm;
    uint8_t colour[3];
    const char* palette;
    // palette is the whole expected 6-byte table as hex; shown is the entry the recoloured pixels
    // must land on.
    const char* shown;  // the colour's entry
  } rows[] = {
      // Entries hold blue, green, red; the colour is given red, green, blue.
      {0, RGB, 0, {255, 0, 0}, "0000ffffffff", "0000ff"},
      {0, RGB, 0, {30, 90, 250}, "fa5a1effffff", "fa5a1e"},
      {0, PALETTE_WHITE_FIRST, 0, {255, 0, 0}, "ffffff0000ff", "0000ff"},
      {1, GREY, 0, {0, 0, 200}, "000000c80000", "c80000"},
      {1, PALETTE_WHITE_FIRST, 0, {0, 0, 200}, "c80000000000", "c80000"},
      // A grey colour counts ink: the palette holds what the page shows.
      {0, RGB, 1, {0x40, 9, 9}, "bfbfbfffffff", "bfbfbf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.palette);
    IMG_CommandConverter* c =
        IMG_CommandConverterDiColor_Create(context, row.colorForm, row.colour, row.recolourWhite);
    ASSERT_NE(c, nullptr);
    // Arbitrary mask bytes, expected back unchanged with maskSize 3.
    const std::vector<uint8_t> maskData = {0xA5, 0x5A, 0x0F};
    const std::vector<bool> black = {true, false, false, true, true, false, true, false, false, true};
    const std::vector<std::string> calls = convert(c, image(row.form, 5, 2, black, maskData));
    ASSERT_EQ(calls.size(), 1u);
    // Whatever the input form, the result is a one-bit, two-entry palette image. Five pixels fit
    // one unpadded byte a row, so two rows give imageSize 2, and the converter owns both its pixel
    // data and its palette.
    IMG_ImageParameter expected = imageRecord(row.form, 5, 2);
    expected.maskSize = 3;
    expected.bytesPerRow = 1;
    expected.colorSpace = 2;
    expected.order = 1;
    expected.depth = 1;
    expected.imageSize = 2;
    expected.paletteEntries = 2;
    expected.paletteByteSize = 6;
    expected.ownsData = expected.ownsPalette = 1;
    const std::vector<std::string> a = args(calls[0]);
    EXPECT_EQ(a[0], hex(&expected, sizeof(expected)));
    EXPECT_EQ(a[1], "a55a0f");
    EXPECT_EQ(a[2], row.palette);
    // Each pixel's palette entry: the colour where it counts, else unchanged.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 5; ++x) {
        // a[3] holds the new pixel bits: a set bit selects the second entry, 6 hex characters in.
        const std::string entry = a[2].substr(bitAt(a[3], 5, x, y) ? 6 : 0, 6);
        const bool b = black[size_t(y * 5 + x)];
        // Only the class chosen by recolourWhite takes the colour; the other keeps pure black or
        // white.
        const bool takesColour = b == (row.recolourWhite == 0);
        EXPECT_EQ(entry, takesColour ? row.shown : (b ? "000000" : "ffffff"))
            << x << "," << y;
      }
    EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
  }
}

// A pattern command recorded as a fill colour.
IMG_Command* greyPattern(IMG_JobContext* context, const std::vector<uint8_t>& ink) {
  // Four 8-bit grey pixels a row, so the row count is the byte count divided by 4; 8 bytes give a
  // 4x2 pattern.
  IMG_RasterPatternRecord r{};
  r.startX = 1.5f;
  r.startY = 2;
  r.width = 4;
  r.height = uint16_t(ink.size() / 4);
  r.size = int32_t(ink.size());
  r.colorSpace = 1;
  r.order = 1;
  r.depth = 8;
  return IMG_Command_SetRasterPattern(context, 0, &r, ink.data());
}

// Fixed bits f00f3cc3, which tests later check were copied unchanged into the patterns made from
// this one.
IMG_Command* maskPattern(IMG_JobContext* context, int32_t polarity, const uint8_t fg[3]) {
  IMG_MaskPatternRecord r = IMGT_MaskPatternRecord(1);
  r.polarity = polarity;
  r.foregroundColorSpace = 0;
  std::memcpy(r.foregroundColor, fg, 3);
  const uint8_t bits[4] = {0xF0, 0x0F, 0x3C, 0xC3};
  return IMG_Command_SetMaskPattern(context, 0, &r, bits, 0);
}

// Over a step drawing with draw mode 2, each drawing gets a mask pattern per
// brush (fill, then stroke) in that brush's solid colour; colour commands
// reach only the snapshot.
TEST_F(CommandConverterTest, ScToPmEmitsAMaskPatternPerBrushBeforeEachDrawing) {
  // Ink rows 255,0,255,0 and 0,0,255,255. The white (zero-ink) pixels are x = 1 and 3 in row 0,
  // giving 0x40|0x10 = 0x50, and x = 0 and 1 in row 1, giving 0xc0. That yields the expected bits
  // "50c0".
  IMG_Command* pattern = greyPattern(context, {255, 0, 255, 0, 0, 0, 255, 255});
  IMG_CommandSequence* step = newStep(0, 9);
  add(step, IMG_Command_SetDrawMode(context, 2));
  const IMG_SolidColorRecord red = {{255, 0, 0}}, grey = {{77, 0, 0}};
  // Target 0 is the fill colour and target 1 the stroke, matching SetMaskPattern(0, …) in red and
  // SetMaskPattern(1, …) in grey below.
  add(step, IMG_Command_SetSolidColor(context, 0, 0, &red));
  add(step, IMG_Command_SetSolidColor(context, 1, 1, &grey));
  add(step, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1));
  IMG_CommandConverter* c = IMG_CommandConverterScToPm_Create(context, pattern, 0);
  ASSERT_NE(c, nullptr);
  // The converter holds its own reference, so the test's reference can be dropped right away.
  EXPECT_EQ(pattern->references, 2);
  IMG_Command_Release(pattern);
  IMGT_RecordingFilter target(context);
  IMG_DrawingAttribute copy{};
  // The replay works on this copy of the step's start state, which must be cleared afterwards or
  // TearDown sees a leak.
  ASSERT_EQ(IMG_DrawingAttribute_InitCopy(&copy, &step->startState), 0);
  const IMG_ReplaySpec spec = {254, 0, &copy, c, nullptr};
  ASSERT_EQ(IMG_CommandSequence_Replay(step, target.filter(), &spec), 0);
  IMG_DrawingAttribute_Clear(&copy);
  // Expected mask: the white pixels set (rows of one byte), polarity 1 so that
  // the clear (black) ones take the foreground.
  IMG_MaskPatternRecord fill{};
  fill.startX = 1.5f;
  fill.startY = 2;
  fill.width = 4;
  fill.height = 2;
  // Width 4 fits one byte a row, and there are 2 rows.
  fill.byteCount = 2;
  fill.handedOver = 1;
  fill.polarity = 1;
  fill.foregroundColorSpace = 0;
  std::memcpy(fill.foregroundColor, red.colour, 3);
  fill.backgroundColorSpace = 1;
  // The stroke pattern differs from the fill only in its foreground colour and colour space.
  IMG_MaskPatternRecord stroke = fill;
  stroke.foregroundColorSpace = 1;
  std::memcpy(stroke.foregroundColor, grey.colour, 3);
  IMGT_RecordingFilter direct(context);
  IMGT_CallDirect(direct.filter(), context, IMG_COMMAND_DRAW_RECTANGLE, 1);
  // No SetSolidColor appears: colour commands change only the snapshot, and each brush's colour
  // comes out inside its mask pattern instead.
  const std::vector<std::string> expected = {
      "SetDrawMode(2)",
      "SetMaskPattern(0," + hex(&fill, sizeof(fill)) + ",50c0)",
      "SetMaskPattern(1," + hex(&stroke, sizeof(stroke)) + ",50c0)",
      direct.calls.at(0)};
  EXPECT_EQ(target.calls, expected);
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
}

TEST_F(CommandConverterTest, ScToPmPatternTable) {
  const uint8_t black[3] = {0, 0, 0}, blue[3] = {0, 0, 255};
  const IMG_SolidColorRecord green = {{0, 255, 0}};
  // Passed to every MaskPattern call, so every made pattern must carry foreground 00ff00.
  IMG_Command* solidGreen = IMG_Command_SetSolidColor(context, 0, 0, &green);
  IMG_HatchPatternRecord hatchRecord = IMGT_HatchRecord(1);
  struct Row {
    IMG_Command* pattern;
    int32_t inversion;
    int32_t polarity;  // -1: no pattern is made
  } rows[] = {
      // The mask brush paints the set bits in the foreground under polarity 0,
      // the clear ones under 1; the black ones are to take the colour.
      {greyPattern(context, {255, 0, 0, 0, 0, 0, 0, 255}), 0, 1},  // set bits white
      {greyPattern(context, {255, 0, 0, 0}), 0, -1},  // 4 bytes: not a multiple of 8
      {maskPattern(context, 1, black), 0, 1},         // set bits take the white background
      {maskPattern(context, 1, black), 1, 0},
      {maskPattern(context, 0, black), 0, 0},  // set bits take the black foreground
      {maskPattern(context, 0, black), 1, 1},
      {maskPattern(context, 1, blue), 0, 1},
      {IMG_Command_SetHatchPattern(context, 0, &hatchRecord), 0, -1},
      {IMG_Command_SetSolidColor(context, 0, 0, &green), 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "kind " << std::hex << row.pattern->kind << " inversion "
                                    << row.inversion);
    // The usability check must agree with whether MaskPattern makes anything below.
    EXPECT_EQ(IMG_CommandConverterScToPm_IsUsablePattern(row.pattern), row.polarity >= 0);
    // Creation succeeds even for an unusable pattern; only a null pattern is refused (see the end
    // of this test).
    IMG_CommandConverter* c = IMG_CommandConverterScToPm_Create(context, row.pattern, row.inversion);
    ASSERT_NE(c, nullptr);
    // row.pattern is still read below because the converter keeps its own reference until it is
    // released.
    IMG_Command_Release(row.pattern);
    IMG_Command* made = IMG_CommandConverterScToPm_MaskPattern(c, 1, solidGreen);
    if (row.polarity < 0) {
      EXPECT_EQ(made, nullptr);
    } else {
      ASSERT_NE(made, nullptr);
      // The made command is read as a mask-pattern command to check its fields directly.
      const auto* m = reinterpret_cast<IMG_CommandSetMaskPattern*>(made);
      EXPECT_EQ(m->target, 1);
      EXPECT_EQ(m->record.polarity, row.polarity);
      EXPECT_EQ(m->record.transparency, 0);
      EXPECT_EQ(m->record.patternId, 0u);
      EXPECT_EQ(hex(m->record.foregroundColor, 3), "00ff00");
      if (row.pattern->kind == IMG_COMMAND_SET_MASK_PATTERN) {
        EXPECT_EQ(hex(m->bits, 4), "f00f3cc3");
      }
      IMG_Command_Release(made);
    }
    EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
  }
  IMG_Command_Release(solidGreen);
  EXPECT_EQ(IMG_CommandConverterScToPm_Create(context, nullptr, 0), nullptr);
}

// A drawing whose brush is not a solid colour fails the conversion.
TEST_F(CommandConverterTest, ScToPmNeedsASolidBrush) {
  // Draw mode 0 uses only the fill brush. Setting a hatch on target 0 leaves that brush without a
  // solid colour, so the conversion must return -1 and send nothing.
  IMG_Command* pattern = greyPattern(context, {255, 0, 255, 0, 0, 0, 255, 255});
  IMG_CommandConverter* c = IMG_CommandConverterScToPm_Create(context, pattern, 0);
  IMG_Command_Release(pattern);
  apply(IMG_Command_SetDrawMode(context, 0));
  IMG_HatchPatternRecord hatch = IMGT_HatchRecord(1);
  apply(IMG_Command_SetHatchPattern(context, 0, &hatch));
  const std::vector<std::string> calls =
      convert(c, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1), -1);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
}

// What entering the reduction clip of a binary step sends for the first time.
void enterFirst(IMG_CommandSequence* clip, IMG_DrawingAttribute* state, IMG_CommandFilter* f) {
  // Expected order: the clip step's start state, then StartClip, that step's commands whose
  // category shares bits with 52, and EndClip. After that the replayed step's state and path are
  // put back, and the clip is saved.
  IMG_DrawingAttribute_Replay(&clip->startState, IMG_COMMAND_STATE, f);
  f->operations.StartClip(f);
  for (IMG_CommandListNode* n = clip->commands->first; n != nullptr; n = n->next)
    if (n->command->category & 52) IMG_Command_Replay(n->command, f, 0);
  f->operations.EndClip(f);
  IMG_DrawingAttribute_Replay(state, IMG_COMMAND_STATE | IMG_COMMAND_PATH, f);
  f->operations.SaveClip(f);
}

TEST_F(CommandConverterTest, IcKeepsTheReductionClipAcrossClipChanges) {
  IMG_CommandSequence* a = newStep(0, 13);
  add(a, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1));
  IMG_CommandSequence* b = newStep(0, 7);
  const IMG_FloatPoint p1 = {1, 2}, p2 = {30, 40};
  std::vector<IMG_Command*> made = {
      IMG_Command_InitClip(context),
      IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 2),
      IMG_Command_SetRectangleClip(context, 1, &p1, &p2),
      IMG_Command_SetRectangleClip(context, 2, &p1, &p2),
      IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 3),
  };
  for (IMG_Command* c : made) add(b, c);
  IMG_CommandConverter* c = nullptr;
  // Step b holds an InitClip, so a converter is made for it using a's reduction clip.
  ASSERT_EQ(IMG_CommandSequence_CreateClipConverter(b, a, 2, &c), 0);
  ASSERT_NE(c, nullptr);
  IMGT_RecordingFilter expected(context);
  IMG_CommandFilter* e = expected.filter();
  // The InitClip passes on, after which the reduction clip is entered for the first time.
  IMG_Command_Replay(made[0], e, 0);
  enterFirst(a, &b->startState, e);
  IMG_Command_Replay(made[1], e, 0);
  // A mode-1 clip passes unchanged.
  IMG_Command_Replay(made[2], e, 0);
  // The mode-2 clip is expected as InitClip, RestoreClip and SaveClip, followed by the same
  // rectangle sent with mode 1.
  e->operations.InitClip(e);
  e->operations.RestoreClip(e);
  e->operations.SaveClip(e);
  IMG_Command_Replay(made[2], e, 0);  // the same rectangle with clip mode 1
  IMG_Command_Replay(made[4], e, 0);
  // Leaving the clip at the end restores the saved clip.
  e->operations.RestoreClip(e);

  IMGT_RecordingFilter target(context);
  IMG_DrawingAttribute copy{};
  ASSERT_EQ(IMG_DrawingAttribute_InitCopy(&copy, &b->startState), 0);
  const IMG_ReplaySpec spec = {62, 255, &copy, c, nullptr};
  ASSERT_EQ(IMG_CommandSequence_Replay(b, target.filter(), &spec), 0);
  IMG_DrawingAttribute_Clear(&copy);
  EXPECT_EQ(target.calls, expected.calls);
  // The clip command's own mode is put back after the replay.
  EXPECT_EQ(IMG_CommandPath_ClipMode(made[3]), 2);  // given back its own mode
  EXPECT_EQ(a->commands->count, 1);                 // the clip step keeps its commands
  // The converter must have left the clip once the replay ended.
  EXPECT_EQ(reinterpret_cast<IMG_CommandConverterIc*>(c)->entered, 0);
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
}

// The clip step's own paths must not replace the path being built for a
// clip of the replayed step.
TEST_F(CommandConverterTest, IcGivesBackThePathBeingBuilt) {
  // Step a has its own path, which must not leak into b's path.
  IMG_CommandSequence* a = newStep(0, 13);
  const IMG_FloatPoint m = {70, 71}, r = {80, 81};
  add(a, IMG_Command_MovePoint(context, &m));
  add(a, IMG_Command_AddRectanglePath(context, &r));
  add(a, IMG_Command_DrawPath(context));
  IMG_CommandSequence* b = newStep(0, 7);
  const IMG_FloatPoint bm = {5, 6}, br = {15, 16};
  add(b, IMG_Command_MovePoint(context, &bm));
  add(b, IMG_Command_AddRectanglePath(context, &br));
  // Sent on as ClipPath(1); the loop below stops there.
  add(b, IMG_Command_ClipPath(context, 2));
  add(b, IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 3));
  IMG_CommandConverter* c = IMG_CommandConverterIc_Create(context, a, 2);
  ASSERT_NE(c, nullptr);
  IMGT_RecordingFilter target(context);
  IMG_DrawingAttribute copy{};
  ASSERT_EQ(IMG_DrawingAttribute_InitCopy(&copy, &b->startState), 0);
  const IMG_ReplaySpec spec = {62, 0, &copy, c, nullptr};
  ASSERT_EQ(IMG_CommandSequence_Replay(b, target.filter(), &spec), 0);
  IMG_DrawingAttribute_Clear(&copy);
  // The path the target holds when the ClipPath comes: since the last
  // consumer, the calls that build one.
  std::vector<std::string> path;
  // Rebuilds the path pending at the ClipPath: DrawPath and InitPath consume a path, so collection
  // restarts after each.
  for (const std::string& call : target.calls) {
    if (call == "DrawPath()" || call == "InitPath()") path.clear();
    if (call == "ClipPath(1)") break;
    // rfind(prefix, 0) == 0 checks that the call starts with the name.
    if (call.rfind("MovePoint", 0) == 0 || call.rfind("AddRectanglePath", 0) == 0)
      path.push_back(call);
  }
  EXPECT_EQ(path, (std::vector<std::string>{"MovePoint((5,6))", "AddRectanglePath((15,16))"}));
  EXPECT_EQ(target.calls.back(), "RestoreClip()");
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
}

TEST_F(CommandConverterTest, IcChainsAndRefusesWhatItCannotDo) {
  IMG_CommandSequence* binary = newStep(0, 13);
  IMG_CommandSequence* ternary = newStep(1, 0x88);
  // Mode 0, a step of kind 1 with mode 2, and a null context each give no converter.
  EXPECT_EQ(IMG_CommandConverterIc_Create(context, binary, 0), nullptr);
  EXPECT_EQ(IMG_CommandConverterIc_Create(context, ternary, 2), nullptr);
  EXPECT_EQ(IMG_CommandConverterIc_Create(nullptr, ternary, 0), nullptr);
  IMG_CommandConverter* ic = IMG_CommandConverterIc_Create(context, binary, 2);
  const uint8_t red[3] = {255, 0, 0};
  IMG_CommandConverter* colour = IMG_CommandConverterDiColor_Create(context, 0, red, 0);
  ASSERT_EQ(IMG_CommandConverter_Append(ic, colour), 0);
  // Append takes its own reference, so the caller's can be dropped here.
  EXPECT_EQ(IMG_CommandConverter_Release(colour), 0);  // the chain holds its own
  // Appending ic behind its own successor, or behind itself, would form a loop and is refused.
  EXPECT_EQ(IMG_CommandConverter_Append(colour, ic), -1);  // no cycles
  EXPECT_EQ(IMG_CommandConverter_Append(ic, ic), -1);
  // An image passes the clip converter and is recoloured by the next one.
  std::vector<std::string> calls = convert(ic, image(RGB, 2, 1, {true, false}));
  ASSERT_EQ(calls.size(), 1u);
  // Colour space 2 is the palette form produced by the recolouring converter, showing the image
  // went through both converters.
  EXPECT_EQ(decode<IMG_ImageParameter>(args(calls[0])[0]).colorSpace, 2);
  // Another clip mode fails; an InitClip enters the clip, which a destroy
  // refuses to leave open.
  const IMG_FloatPoint p = {1, 1};
  // Clip mode 3 is neither passed nor rewritten: -1.
  convert(ic, IMG_Command_SetRectangleClip(context, 3, &p, &p), -1);
  calls = convert(ic, IMG_Command_InitClip(context));
  EXPECT_EQ(calls.back(), "SaveClip()");
  // The InitClip left the converter inside the clip, and destroy refuses while it is there.
  EXPECT_EQ(ic->destroy(ic), -1);
  IMGT_RecordingFilter target(context);
  IMG_Command* one = image(RGB, 1, 1, {true});
  // With no target the conversion returns -1, and the image is then released by the test.
  EXPECT_EQ(IMG_CommandConverter_Convert(ic, running, one, nullptr, 1), -1);
  IMG_Command_Release(one);
  // finish leaves the clip with a single RestoreClip, after which Release succeeds.
  ASSERT_EQ(ic->finish(ic, target.filter()), 0);
  EXPECT_EQ(target.joined(), "RestoreClip()");
  EXPECT_EQ(IMG_CommandConverter_Release(ic), 0);
}

TEST_F(CommandConverterTest, StepConverterFactories) {
  IMG_CommandSequence* binary = newStep(0, 7);
  IMG_CommandSequence* ternary = newStep(1, 0x88);
  // Preset to a non-null value (its own address) so the test can see the factory write nullptr.
  IMG_CommandConverter* c = reinterpret_cast<IMG_CommandConverter*>(&c);
  // Selector 0 on a binary step succeeds but needs no converter.
  ASSERT_EQ(IMG_CommandSequence_CreateColorConverter(0, binary, &c), 0);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(IMG_CommandSequence_CreateColorConverter(2, ternary, &c), -1);
  ASSERT_EQ(IMG_CommandSequence_CreateColorConverter(1, ternary, &c), 0);
  ASSERT_NE(c, nullptr);
  // Selector 1 on a ternary step yields a mask converter with that selector, no colour and
  // maskFlag 1.
  const auto* d = reinterpret_cast<IMG_CommandConverterDiToDm*>(c);
  EXPECT_EQ(d->selector, 1);
  EXPECT_EQ(d->hasColour, 0);
  EXPECT_EQ(d->maskFlag, 1);
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
  // A clip converter only for a step that replaces its clip.
  const IMG_FloatPoint p = {1, 1};
  // A step whose only clip is a mode-1 rectangle gets no clip converter.
  add(binary, IMG_Command_SetRectangleClip(context, 1, &p, &p));
  ASSERT_EQ(IMG_CommandSequence_CreateClipConverter(binary, ternary, 0, &c), 0);
  EXPECT_EQ(c, nullptr);
  // A mode-2 rectangle clip or an InitClip both yield a converter bound to the reduction step.
  // Clip mode 2 is refused with -1.
  for (IMG_Command* clip : {IMG_Command_SetRectangleClip(context, 2, &p, &p),
                            IMG_Command_InitClip(context)}) {
    IMG_CommandSequence* s = newStep(0, 7);
    add(s, clip);
    ASSERT_EQ(IMG_CommandSequence_CreateClipConverter(s, ternary, 0, &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(reinterpret_cast<IMG_CommandConverterIc*>(c)->step, ternary);
    EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
    EXPECT_EQ(IMG_CommandSequence_CreateClipConverter(s, ternary, 2, &c), -1);
  }
}

TEST_F(CommandConverterTest, DrawingColorsFollowTheDrawModeAtTheFirstDrawing) {
  const IMG_SolidColorRecord red = {{255, 0, 0}}, blue = {{0, 0, 255}};
  struct Row {
    // With no SetDrawMode the reported mode is 1, stroke only.
    int32_t mode;  // -1: the default (stroke)
    bool fill, stroke;
  } rows[] = {{-1, false, true}, {0, true, false}, {1, false, true}, {2, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    IMG_CommandSequence* s = newStep(0, 7);
    if (row.mode >= 0) add(s, IMG_Command_SetDrawMode(context, row.mode));
    IMG_Command* fill = IMG_Command_SetSolidColor(context, 0, 0, &red);
    add(s, fill);
    add(s, IMGT_MakeCommand(context, IMG_COMMAND_ELLIPSE, 1, 1, 1));
    // Set after the first drawing, like the SetDrawMode(1) below, so neither may change the
    // result.
    add(s, IMG_Command_SetSolidColor(context, 2, 0, &blue));  // after the drawing: not seen
    add(s, IMG_Command_SetDrawMode(context, 1));
    IMG_DrawingColors colors;
    ASSERT_EQ(IMG_CommandSequence_GetDrawingColors(s, &colors), 0);
    EXPECT_EQ(colors.drawMode, row.mode < 0 ? 1 : row.mode);
    // The fill colour is the command itself, compared by pointer.
    EXPECT_EQ(colors.fillColor, row.fill ? fill : nullptr);
    // No stroke colour was set before the drawing, so the stroke entry comes from the step's start
    // state.
    EXPECT_EQ(colors.strokeColor, row.stroke ? s->startState.attributes[IMG_ATTRIBUTE_STROKE_COLOR]
                                             : nullptr);
  }
  IMG_CommandSequence* empty = newStep(0, 7);
  add(empty, IMG_Command_SetDrawMode(context, 0));
  IMG_DrawingColors colors;
  // A step with no drawing has no drawing colours: -1.
  EXPECT_EQ(IMG_CommandSequence_GetDrawingColors(empty, &colors), -1);
  // The evaluators of a step.
  IMG_CommandEvaluator* e = nullptr;
  // steps[0] is the first row's step, whose first drawing is the ellipse.
  ASSERT_EQ(IMG_CommandSequence_CreateEvaluator(steps[0], &e), 0);
  ASSERT_EQ(IMG_CommandEvaluator_NextDrawing(e), 0);
  IMG_Command* current = nullptr;
  IMG_CommandEvaluator_GetCurrent(e, &current);
  EXPECT_EQ(current->kind, IMG_COMMAND_ELLIPSE);
  EXPECT_EQ(IMG_CommandEvaluator_Destroy(e), 0);
  IMG_CommandEvaluator held;
  // Fills a caller-held evaluator bound to the step, which is cleared instead of destroyed.
  ASSERT_EQ(IMG_CommandSequence_RunEvaluator(steps[0], &held), 0);
  EXPECT_EQ(held.step, steps[0]);
  EXPECT_EQ(IMG_CommandEvaluator_Clear(&held), 0);
}

TEST_F(CommandConverterTest, ReplayAsClipTurnsTheDrawingIntoClipConstruction) {
  // Goes into the running state, so each new step's start state carries it.
  apply(IMG_Command_SetStrokeWidth(context, 3));
  for (int32_t noClip : {1, 0}) {
    SCOPED_TRACE(noClip);
    IMG_CommandSequence* s = newStep(0, 13);
    std::vector<IMG_Command*> made = {
        IMGT_MakeCommand(context, IMG_COMMAND_SET_SOLID_COLOR, 1),
        IMG_Command_SetCapStyle(context, 2),
        IMGT_MakeCommand(context, IMG_COMMAND_DRAW_RECTANGLE, 1),
    };
    for (IMG_Command* c : made) add(s, c);
    IMGT_RecordingFilter expected(context);
    IMG_CommandFilter* e = expected.filter();
    IMG_DrawingAttribute_Replay(&s->startState, IMG_COMMAND_STATE, e);
    e->operations.StartClip(e);
    // The SetSolidColor is not expected; the cap style and the drawing are.
    IMG_Command_Replay(made[1], e, 0);
    IMG_Command_Replay(made[2], e, 0);
    e->operations.EndClip(e);
    IMGT_RecordingFilter target(context);
    int32_t restore = 0;
    ASSERT_EQ(IMG_CommandSequence_ReplayAsClip(s, target.filter(), 2, noClip, &restore), 0);
    EXPECT_EQ(target.calls, expected.calls);
    EXPECT_EQ(restore, IMG_COMMAND_STATE);
    // With the fourth argument nonzero the step is left with no commands and no recorded bytes;
    // with zero it keeps all three.
    EXPECT_EQ(s->commands->count, noClip != 0 ? 0 : 3);
    EXPECT_EQ(s->recordedBytes == 0, noClip != 0);
  }
  // A ternary step's images become masks of the selected pixels; selector 2
  // fails before anything is sent.
  IMG_CommandSequence* t = newStep(1, 0x88);
  add(t, image(RGB, 2, 1, {true, false}));
  IMGT_RecordingFilter target(context);
  int32_t restore = 0;
  // Selector 2 fails before any call is sent, so the same target can be reused below.
  EXPECT_EQ(IMG_CommandSequence_ReplayAsClip(t, target.filter(), 2, 1, &restore), -1);
  EXPECT_TRUE(target.calls.empty());
  ASSERT_EQ(IMG_CommandSequence_ReplayAsClip(t, target.filter(), 0, 1, &restore), 0);
  ASSERT_GE(target.calls.size(), 3u);
  // The mask is the second-to-last call; its bits 40 mark only the white pixel, and polarity 0
  // paints the clear black one.
  const std::string& mask = target.calls[target.calls.size() - 2];
  EXPECT_EQ(mask.rfind("DrawImageMask(", 0), 0u);
  EXPECT_EQ(args(mask)[1], "40");
  EXPECT_EQ(decode<IMG_ImageMaskParameter>(args(mask)[0]).polarity, 0);
  // A failing target: the converter and the copy are given back.
  IMG_CommandSequence* again = newStep(1, 0x88);
  add(again, image(RGB, 2, 1, {true, false}));
  IMGT_RecordingFilter failing(context);
  // The replay must report -1. TearDown's inUse() check then shows the converter and the state
  // copy were released on this path.
  failing.failAt = int32_t(target.calls.size()) - 1;  // the DrawImageMask
  EXPECT_EQ(IMG_CommandSequence_ReplayAsClip(again, failing.filter(), 0, 0, &restore), -1);
}

TEST_F(CommandConverterTest, DetachOtherCandidates) {
  IMG_CommandSequence* s = newStep(1, 0x66);
  IMG_RopSequence candidates[3]{};
  // Three candidates go into the step's slots in order.
  for (IMG_RopSequence& c : candidates) ASSERT_EQ(IMG_CommandSequence_AttachCandidate(s, &c), 0);
  // Each candidate except the kept one is marked detached and has its slot cleared; the kept one
  // stays in its slot.
  ASSERT_EQ(IMG_CommandSequence_DetachOtherCandidates(s, &candidates[1]), 0);
  EXPECT_EQ(candidates[0].detached, 1);
  EXPECT_EQ(candidates[1].detached, 0);
  EXPECT_EQ(candidates[2].detached, 1);
  EXPECT_EQ(s->candidates[0], nullptr);
  EXPECT_EQ(s->candidates[1], &candidates[1]);
  EXPECT_EQ(s->candidates[2], nullptr);
  EXPECT_EQ(IMG_CommandSequence_DetachOtherCandidates(s, nullptr), -1);
}

TEST_F(CommandConverterTest, AllocationFailuresAreReported) {
  IMG_CommandSequence* s = newStep(0, 13);
  IMG_Command* pattern = greyPattern(context, {255, 0, 255, 0, 0, 0, 255, 255});
  const uint8_t red[3] = {255, 0, 0};
  // From here allocations fail: each factory must return null and log one "Cannot allocate object"
  // message naming its type.
  env.exhaust();
  EXPECT_EQ(IMG_CommandConverterDiToDm_Create(context, 0, 0, 0, nullptr, 1), nullptr);
  EXPECT_EQ(IMG_CommandConverterDiColor_Create(context, 0, red, 0), nullptr);
  EXPECT_EQ(IMG_CommandConverterScToPm_Create(context, pattern, 0), nullptr);
  EXPECT_EQ(IMG_CommandConverterIc_Create(context, s, 2), nullptr);
  env.release();
  const char* names[] = {"IMG_CommandConverterDiToDm", "IMG_CommandConverterDiColor",
                         "IMG_CommandConverterScToPm", "IMG_CommandConverterIc"};
  const char* lines[] = {"line = 84\n", "line = 71\n", "line = 74\n", "line = 77\n"};
  ASSERT_EQ(messages.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(messages[i].rfind(std::string("Cannot allocate object ") + names[i] + " file = ", 0),
              0u);
    EXPECT_NE(messages[i].find(lines[i]), std::string::npos) << messages[i];
  }
  // The failed creation left no extra reference on the pattern.
  EXPECT_EQ(pattern->references, 1);
  // The mask pattern's bits copy.
  const uint8_t black[3] = {0, 0, 0};
  IMG_Command* mp = maskPattern(context, 1, black);
  IMG_CommandConverter* c = IMG_CommandConverterScToPm_Create(context, mp, 0);
  IMG_Command* solid = IMG_Command_SetSolidColor(context, 0, 0, reinterpret_cast<const IMG_SolidColorRecord*>(red));
  env.exhaust();
  // Copying the four mask-pattern bytes fails, so no pattern is made and a 4-byte buffer message
  // is logged.
  EXPECT_EQ(IMG_CommandConverterScToPm_MaskPattern(c, 0, solid), nullptr);
  env.release();
  EXPECT_EQ(messages.back().rfind("Cannot allocate buffer 4 bytes file = ", 0), 0u);
  EXPECT_NE(messages.back().find("line = 209\n"), std::string::npos);
  IMG_Command_Release(solid);
  IMG_Command_Release(mp);
  IMG_Command_Release(pattern);
  EXPECT_EQ(IMG_CommandConverter_Release(c), 0);
}

TEST_F(CommandConverterTest, RebindReinstallsTheOperations) {
  IMG_CommandSequence* s = newStep(0, 13);
  const uint8_t red[3] = {255, 0, 0};
  IMG_Command* pattern = greyPattern(context, {255, 0, 255, 0, 0, 0, 255, 255});
  struct Row {
    IMG_CommandConverter* c;
    int32_t (*rebind)(IMG_CommandConverter*);
  } rows[] = {
      {IMG_CommandConverterDiToDm_Create(context, 0, 1, 0, red, 1), IMG_CommandConverterDiToDm_Rebind},
      {IMG_CommandConverterDiColor_Create(context, 0, red, 0), IMG_CommandConverterDiColor_Rebind},
      {IMG_CommandConverterScToPm_Create(context, pattern, 0), IMG_CommandConverterScToPm_Rebind},
      {IMG_CommandConverterIc_Create(context, s, 2), IMG_CommandConverterIc_Rebind},
  };
  IMG_Command_Release(pattern);
  for (const Row& row : rows) {
    ASSERT_NE(row.c, nullptr);
    // The operations are cleared, then rebind must install the same three functions again.
    const IMG_CommandConverter saved = *row.c;
    row.c->finish = nullptr;
    row.c->destroy = nullptr;
    row.c->convert = nullptr;
    ASSERT_EQ(row.rebind(row.c), 0);
    EXPECT_EQ(row.c->finish, saved.finish);
    EXPECT_EQ(row.c->destroy, saved.destroy);
    EXPECT_EQ(row.c->convert, saved.convert);
    EXPECT_EQ(IMG_CommandConverter_Release(row.c), 0);
  }
  // A null converter cannot be rebound.
  EXPECT_EQ(IMG_CommandConverterIc_Rebind(nullptr), -1);
}

}  // namespace
