// The distributor: job and page boundaries, the pass protocol on both chains,
// lines returned to the pool on every path, and the replay of stored base pages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_EdgeSink.h"
#include "EdgeSink/src/ES_Stream.h"
#include "support/SecondarySinkSpec.h"
#include "tests/EdgeSink/Distributor/RecordingFormatter.h"
#include "tests/EdgeSink2/SinkTestServices.h"
#include "tests/EdgeSink2/SpanLineProducer.h"

namespace {

const std::string MODULE = "EdgeSink/src/ES_Distributor";
constexpr int32_t WIDTH = 64;
constexpr int32_t LINES = 6;
const ES_PixelFormat BASE_FORMAT = SECONDARY_RGB_FORMAT;  // the fallback's pixels
const ES_PixelFormat INK_FORMAT = SECONDARY_INK_FORMAT;   // the fallback's pixels of ink pages

ES_SinkSpec makeSpec(int32_t formatterId, int32_t codecId, int32_t tagMode) {
  ES_SinkSpec spec = {};
  spec.formatterId = formatterId;
  spec.codecId = codecId;
  spec.descriptor1 = {8, tagMode, BASE_FORMAT};
  spec.descriptor0 = {8, tagMode, BASE_FORMAT};
  return spec;
}

class Distributor : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = out_.bytesInUse();
    ES_StageCaps needs = {0, 0, LINES, 0, 32, 3, 1, 1};
    pool_ = ES_LinePool_Create(out_.get(), WIDTH, 100, 4, &needs);
    ASSERT_NE(pool_, nullptr);
    primary_ = std::make_unique<RecordingFormatter>("P", &log_, pool_);
    secondary_ = std::make_unique<RecordingFormatter>("S", &log_, pool_);
    // Second-generation ids: the distributor's re-attach leaves the doubles' tables alone.
    primarySpec_ = makeSpec(0x6100, 0x2001, 0);
    secondarySpec_ = SecondarySinkSpec_Make();
    secondarySpec_.formatterId = 0x6101;
  }
  void TearDown() override {
    if (distributor_ != nullptr) {
      EXPECT_EQ(ES_Distributor_Destroy(distributor_), 0);
    }
    if (decoder_ != nullptr) decoder_->ops.Destroy(decoder_);  // drops its pool reference
    if (stream_ != nullptr) stream_->ops.Destroy(stream_);
    EXPECT_EQ(ES_LinePool_Release(pool_), 0);
    for (int fd : fds_) close(fd);
    EXPECT_EQ(out_.bytesInUse(), baseline_) << "pool bytes leaked";
  }

  void make(ES_Formatter* primary, ES_Formatter* secondary, bool withDecoder = false) {
    if (withDecoder) {
      stream_ = ES_Stream_Create(ES_STREAM_FILEREAD, 2 * WIDTH * 4, 4, nullptr, out_.get());
      ASSERT_NE(stream_, nullptr);
      const ES_PageDescriptor& d1 = secondarySpec_.descriptor1;
      const ES_PageDescriptor& d0 = secondarySpec_.descriptor0;
      decoder_ = ES_OmbaDecoder_Create(d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat,
                                       d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat,
                                       ES_LinePool_AddRef(pool_), stream_, nullptr, out_.get());
      ASSERT_NE(decoder_, nullptr);
      ES_OmbaDecoder_Attach(decoder_, &secondarySpec_);
    }
    distributor_ = ES_Distributor_Create(&primarySpec_, primary, &secondarySpec_, secondary,
                                         stream_, decoder_, pool_, out_.get());
    ASSERT_NE(distributor_, nullptr);
  }
  void makeDoubles(bool withDecoder = false) {
    make(primary_->formatter(), secondary_->formatter(), withDecoder);
  }

  int32_t beginPass(int32_t mode, int32_t width, int32_t height, const int32_t* base = nullptr,
                    const ES_PixelFormat* format = &BASE_FORMAT) {
    static const int32_t none[2] = {-1, -1};
    return ES_Distributor_BeginPass(distributor_, mode, passBuffer_, sizeof(passBuffer_), width,
                                    height, format, base != nullptr ? base : none, outputs_, 17);
  }
  // GetLine, fill, PutLine for each line; the results of PutLine.
  std::vector<int32_t> runLines(int32_t height, uint32_t seed) {
    std::vector<int32_t> results;
    for (int32_t y = 0; y < height; ++y) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor_);
      if (line == nullptr) break;
      if (seed != 0) FillTestLine(line, WIDTH, y, seed, {0, 1, 2, 3});
      results.push_back(ES_Distributor_PutLine(distributor_));
    }
    return results;
  }
  int fileDescriptor(const std::string& name) {
    int fd = open((out_.directory().path() + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    fds_.push_back(fd);
    return fd;
  }

  SinkTestServices out_;
  SinkMessages messages_;
  int64_t baseline_ = 0;
  ES_LinePool* pool_ = nullptr;
  std::vector<std::string> log_;
  std::unique_ptr<RecordingFormatter> primary_, secondary_;
  ES_SinkSpec primarySpec_, secondarySpec_;
  ES_Stream* stream_ = nullptr;
  ES_Encoder* decoder_ = nullptr;
  ES_Distributor* distributor_ = nullptr;
  uint8_t passBuffer_[64];
  int32_t outputs_[2] = {5, 6};
  std::vector<int> fds_;
};

TEST_F(Distributor, JobBoundariesReachBothFormattersAndPageBoundariesOnlyThePrimary) {
  makeDoubles();
  primary_->results["StartJob"] = 3;
  secondary_->results["StartJob"] = 4;
  int32_t handle = 9;
  // The primary's refusal is the result; the secondary's is ignored.
  EXPECT_EQ(ES_Distributor_StartJob(distributor_, &handle, 0), 3);
  EXPECT_EQ(primary_->startJobHandle, &handle);
  EXPECT_EQ(distributor_->state, ES_DISTRIBUTOR_IN_JOB);
  int record = 0;
  EXPECT_EQ(ES_Distributor_StartPage(distributor_, 1, &record), 0);
  EXPECT_EQ(ES_Distributor_EndPage(distributor_, 7), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"P.StartJob(handle,0)", "S.StartJob(null,0)",
                                            "P.StartPage(1,record)", "P.EndPage(7)"}));
  EXPECT_TRUE(messages_.lines().empty());

  primary_->results["StartPage"] = 2;
  primary_->results["EndPage"] = 5;
  EXPECT_EQ(ES_Distributor_StartPage(distributor_, 0, nullptr), 2);
  EXPECT_EQ(ES_Distributor_EndPage(distributor_, 0), 5);
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{SinkMessages::fatal(MODULE, 184),
                                                         SinkMessages::fatal(MODULE, 205)}));
}

TEST_F(Distributor, EndJobResultsAndReports) {
  struct Case {
    int32_t primary, secondary, result;
    bool secondaryCalled;
    std::vector<int> lines;
  };
  for (const Case& c :
       {Case{0, 0, 0, true, {}}, Case{6, 0, 6, false, {155}}, Case{0, 8, 8, true, {162}}}) {
    log_.clear();
    messages_.clear();
    makeDoubles();
    primary_->results["EndJob"] = c.primary;
    secondary_->results["EndJob"] = c.secondary;
    distributor_->state = ES_DISTRIBUTOR_IN_JOB;
    EXPECT_EQ(ES_Distributor_EndJob(distributor_, 0), c.result);
    EXPECT_EQ(distributor_->state, ES_DISTRIBUTOR_IDLE);
    std::vector<std::string> expected = {"P.EndJob(0)"};
    if (c.secondaryCalled) expected.push_back("S.EndJob(0)");
    EXPECT_EQ(log_, expected);
    std::vector<std::string> reports;
    for (int line : c.lines) reports.push_back(SinkMessages::fatal(MODULE, line));
    EXPECT_EQ(messages_.lines(), reports);
    ES_Distributor_Destroy(distributor_);
    distributor_ = nullptr;
  }
  make(nullptr, nullptr);
  EXPECT_EQ(ES_Distributor_StartJob(distributor_, nullptr, 0), 0);
  EXPECT_EQ(ES_Distributor_EndJob(distributor_, 0), -1);
}

TEST_F(Distributor, PassProtocolOnEachChain) {
  makeDoubles();
  struct Case {
    int32_t mode;
    RecordingFormatter* formatter;
    std::vector<std::string> log;
  };
  const std::vector<std::string> lines(3, "PutLine");
  auto expectLog = [](const std::string& n, bool secondary) {
    std::vector<std::string> l;
    if (secondary) l.push_back(n + ".StartPage(0,null)");
    l.push_back(n + ".BeginPass");
    for (int i = 0; i < 3; ++i) l.push_back(n + ".PutLine");
    l.push_back(n + ".EndPass");
    if (secondary) l.push_back(n + ".EndPage(0)");
    return l;
  };
  // Two rounds, so that a primary pass follows a secondary one and the reverse.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : {Case{ES_PASS_SECONDARY, secondary_.get(), expectLog("S", true)},
                          Case{ES_PASS_PRIMARY, primary_.get(), expectLog("P", false)}}) {
      log_.clear();
      c.formatter->lines.clear();
      ASSERT_EQ(beginPass(c.mode, WIDTH, 3), 0);
      EXPECT_EQ(distributor_->state, c.mode == ES_PASS_PRIMARY ? ES_DISTRIBUTOR_PRIMARY_PASS
                                                               : ES_DISTRIBUTOR_SECONDARY_PASS);
      EXPECT_EQ(c.formatter->buffer, passBuffer_);
      EXPECT_EQ(c.formatter->size, static_cast<int64_t>(sizeof(passBuffer_)));
      EXPECT_EQ(c.formatter->width, WIDTH);
      EXPECT_EQ(c.formatter->height, 3);
      EXPECT_EQ(c.formatter->pixelFormat, &BASE_FORMAT);
      EXPECT_EQ(c.formatter->outputHandles, outputs_);
      EXPECT_EQ(c.formatter->extra, 17);
      std::vector<ES_SpanLine*> handed;
      for (int y = 0; y < 3; ++y) {
        ES_SpanLine* line = ES_Distributor_GetLine(distributor_);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->spanCount, 0);  // a fresh pool line
        handed.push_back(line);
        EXPECT_EQ(ES_Distributor_PutLine(distributor_), 0);
      }
      EXPECT_EQ(c.formatter->lines, handed);
      EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
      EXPECT_EQ(distributor_->state, ES_DISTRIBUTOR_IN_JOB);
      EXPECT_EQ(log_, c.log);
      EXPECT_EQ(pool_->freeSpanCount, LINES);
    }
  }
  EXPECT_TRUE(messages_.lines().empty());
}

TEST_F(Distributor, AnUnknownModeChangesNothing) {
  makeDoubles();
  ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, 1), 0);
  log_.clear();
  EXPECT_EQ(beginPass(2, WIDTH, 1), -1);
  EXPECT_EQ(beginPass(-1, WIDTH, 1), -1);
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{SinkMessages::fatal(MODULE, 264),
                                                         SinkMessages::fatal(MODULE, 264)}));
  EXPECT_TRUE(log_.empty());
  // The secondary pass is still the current one.
  EXPECT_EQ(runLines(1, 0), std::vector<int32_t>{0});
  EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"S.PutLine", "S.EndPass", "S.EndPage(0)"}));
}

// A secondary pass of four inks opens the secondary formatter's page on the
// ink descriptor (1), every other pass on descriptor 0. Without an ink
// descriptor in the secondary spec a pass of four inks is refused before
// anything starts: its base page would lose the fourth ink.
TEST_F(Distributor, ASecondaryPassOfFourInksOpensTheInkDescriptor) {
  makeDoubles();
  struct Case {
    const char* what;
    ES_PixelFormat format;
    std::string startPage;
  };
  const std::vector<Case> cases = {
      {"inks", INK_FORMAT, "S.StartPage(1,null)"},
      {"inks in another order", {4, 4, 0, 0}, "S.StartPage(1,null)"},
      {"three colour bytes", BASE_FORMAT, "S.StartPage(0,null)"},
      {"converted colours", {3, 4, 2, 1}, "S.StartPage(0,null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, 1, nullptr, &c.format), 0);
    EXPECT_EQ(runLines(1, 0), std::vector<int32_t>{0});
    EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front(), c.startPage);
    EXPECT_EQ(secondary_->pixelFormat, &c.format);  // the pass keeps its own format
  }
  EXPECT_TRUE(messages_.lines().empty());

  const std::vector<ES_PageDescriptor> noInk = {
      {8, 255, BASE_FORMAT},  // three colour bytes and the span flags
      {8, 0, INK_FORMAT},     // four inks without the image tag
      {8, 255, INK_FORMAT},   // span flags, which four inks leave no room for
      {8, 8, {4, 3, 0, 0}},   // three bytes of four inks
      {8, 8, {3, 4, 2, 1}},   // three colour bytes with the tag
  };
  for (const ES_PageDescriptor& d1 : noInk) {
    SCOPED_TRACE(::testing::PrintToString(
        std::vector<int32_t>{d1.tagMode, d1.pixelFormat.type, d1.pixelFormat.bytesPerPixel}));
    distributor_->secondarySpec.descriptor1 = d1;
    log_.clear();
    messages_.clear();
    EXPECT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, 1, nullptr, &INK_FORMAT), -1);
    EXPECT_EQ(messages_.lines(), std::vector<std::string>{SinkMessages::fatal(MODULE, 250)});
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(distributor_->state, ES_DISTRIBUTOR_IN_JOB);
    // Passes of three colour bytes go on as before.
    ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, 1), 0);
    EXPECT_EQ(runLines(1, 0), std::vector<int32_t>{0});
    EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.front(), "S.StartPage(0,null)");
  }
}

TEST_F(Distributor, FailuresOfTheFormatterAreReportedAndReturned) {
  struct Case {
    const char* op;
    bool onSecondary;
    int32_t code;
    int32_t line;
    int32_t beginResult, putResult, endResult;
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {"StartPage",
       true,
       9,
       253,
       0,
       0,
       0,  // the pass goes on
       {"S.StartPage(0,null)", "S.BeginPass", "S.PutLine", "S.EndPass", "S.EndPage(0)"}},
      {"BeginPass", false, 7, 301, 7, 0, 0, {"P.BeginPass", "P.PutLine", "P.EndPass"}},
      {"PutLine", false, 5, 429, 0, 5, 0, {"P.BeginPass", "P.PutLine", "P.EndPass"}},
      {"EndPass",
       true,
       3,
       346,
       0,
       0,
       3,  // the secondary page stays open
       {"S.StartPage(0,null)", "S.BeginPass", "S.PutLine", "S.EndPass"}},
      {"EndPage",
       true,
       4,
       355,
       0,
       0,
       4,
       {"S.StartPage(0,null)", "S.BeginPass", "S.PutLine", "S.EndPass", "S.EndPage(0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    log_.clear();
    messages_.clear();
    primary_->results.clear();
    secondary_->results.clear();
    makeDoubles();
    (c.onSecondary ? secondary_ : primary_)->results[c.op] = c.code;
    EXPECT_EQ(beginPass(c.onSecondary ? ES_PASS_SECONDARY : ES_PASS_PRIMARY, WIDTH, 1),
              c.beginResult);
    EXPECT_EQ(runLines(1, 0), std::vector<int32_t>{c.putResult});
    EXPECT_EQ(ES_Distributor_EndPass(distributor_), c.endResult);
    EXPECT_EQ(log_, c.log);
    EXPECT_EQ(messages_.lines(), std::vector<std::string>{SinkMessages::fatal(MODULE, c.line)});
    EXPECT_EQ(pool_->freeSpanCount, LINES);  // a failed PutLine still gave its line away
    ES_Distributor_Destroy(distributor_);
    distributor_ = nullptr;
  }
}

TEST_F(Distributor, LinesGoBackToThePoolOnEveryPath) {
  makeDoubles();
  // The renderer gives up after taking a line: neither PutLine nor EndPass. The
  // next pass starts with the whole pool again.
  ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 4), 0);
  ASSERT_NE(ES_Distributor_GetLine(distributor_), nullptr);
  EXPECT_EQ(pool_->freeSpanCount, LINES - 1);
  ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, 4), 0);
  EXPECT_EQ(pool_->freeSpanCount, LINES);
  // EndPass with a line still out gives it back too.
  ASSERT_NE(ES_Distributor_GetLine(distributor_), nullptr);
  EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
  EXPECT_EQ(pool_->freeSpanCount, LINES);

  // A line is handed on once: a second PutLine, or one without GetLine, is refused.
  ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 4), 0);
  EXPECT_EQ(ES_Distributor_PutLine(distributor_), -1);
  ASSERT_NE(ES_Distributor_GetLine(distributor_), nullptr);
  EXPECT_EQ(ES_Distributor_PutLine(distributor_), 0);
  EXPECT_EQ(ES_Distributor_PutLine(distributor_), -1);
  EXPECT_EQ(primary_->lines.size(), 1u);
  EXPECT_EQ(pool_->freeSpanCount, LINES);

  // An empty pool: NULL, reported.
  std::vector<ES_SpanLine*> taken;
  while (ES_SpanLine* l = ES_LinePool_GetLine(pool_)) taken.push_back(l);
  messages_.clear();
  EXPECT_EQ(ES_Distributor_GetLine(distributor_), nullptr);
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{SinkMessages::fatal(MODULE, 403)});
  EXPECT_EQ(ES_Distributor_PutLine(distributor_), -1);
  for (ES_SpanLine* l : taken) ES_LinePool_PutLine(pool_, l);
  EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
}

TEST_F(Distributor, APageWiderThanThePoolLinesIsRefusedBeforeAnythingStarts) {
  makeDoubles();
  int32_t wide = pool_->width + 1;
  EXPECT_EQ(beginPass(ES_PASS_SECONDARY, wide, 1), -1);
  EXPECT_EQ(beginPass(ES_PASS_PRIMARY, wide, 1), -1);
  EXPECT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, -1), -1);
  EXPECT_TRUE(log_.empty());
  EXPECT_EQ(messages_.lines(), std::vector<std::string>(3, SinkMessages::fatal(MODULE, 240)));
  EXPECT_EQ(distributor_->state, ES_DISTRIBUTOR_IDLE);
  EXPECT_EQ(beginPass(ES_PASS_PRIMARY, pool_->width, 1), 0);  // the widest page fits
  EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
}

// Writes a base-page header (the magic, then big-endian words) and then the given code.
void writeBaseHeader(int fd, const uint8_t magic[4], const std::vector<uint32_t>& words,
                     const std::vector<uint8_t>& code = {}) {
  std::vector<uint8_t> bytes(magic, magic + 4);
  for (uint32_t w : words)
    for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(w >> s));
  bytes.insert(bytes.end(), code.begin(), code.end());
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_END);  // the distributor must seek back itself
}

TEST_F(Distributor, BasePageHeadersThatDoNotMatchThePassAreRefused) {
  makeDoubles(true);
  const uint8_t good[4] = {0xC2, 0xC0, 0xCF, 0xBB};
  const uint8_t shortForm[4] = {0xC2, 0xC0, 0xCF, 0xBA};  // the ink base page's
  const uint8_t otherForm[4] = {0xC2, 0xC0, 0xCF, 0xBC};
  struct Case {
    const char* what;
    const uint8_t* magic;
    std::vector<uint32_t> words;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"16-byte form, 32-byte words", shortForm, {WIDTH, 4, 2, 4, 2, 1, 255}, -1},
      {"16-byte form, width", shortForm, {WIDTH - 1, 4, 32}, -1},
      {"16-byte form, height", shortForm, {WIDTH, 5, 32}, -1},
      {"16-byte form, 24 bits per pixel", shortForm, {WIDTH, 4, 24}, -1},
      {"16-byte form, 16 bits per pixel", shortForm, {WIDTH, 4, 16}, -1},
      {"16-byte form, bits per pixel in the upper half", shortForm, {WIDTH, 4, 0x200020}, -1},
      {"16-byte form, truncated", shortForm, {WIDTH, 4}, -1},
      {"another magic", otherForm, {WIDTH, 4, 32}, -1},
      {"four inks in the 32-byte form", good, {WIDTH, 4, 4, 4, 2, 3, 255}, -1},
      {"end word", good, {WIDTH, 4, 2, 4, 2, 1, 254}, -2},
      {"truncated", good, {WIDTH, 4}, -2},
      {"width", good, {WIDTH - 1, 4, 2, 4, 2, 1, 255}, -1},
      {"height", good, {WIDTH, 5, 2, 4, 2, 1, 255}, -1},
      {"huge width", good, {0x80000000u, 4, 2, 4, 2, 1, 255}, -1},
      {"bytes per pixel", good, {WIDTH, 4, 2, 7, 2, 1, 255}, -1},
      {"pixel type", good, {WIDTH, 4, 4, 4, 2, 1, 255}, -1},  // the decoder refuses it
  };
  int fd = fileDescriptor("base");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBaseHeader(fd, c.magic, c.words);
    log_.clear();
    messages_.clear();
    const int32_t base[2] = {fd, -1};
    EXPECT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 4, base), c.result);
    EXPECT_TRUE(messages_.has(SinkMessages::fatal(MODULE, 280)));
    EXPECT_TRUE(log_.empty());  // the formatter's pass never began
    EXPECT_EQ(pool_->freeSpanCount, LINES);
  }
  // Headers that match, with no code behind them: the decoder, on the
  // descriptor the header names, cannot make the first line; its result is the
  // pass's.
  const auto* decoder = reinterpret_cast<const ES_OmbaDecoder*>(decoder_);
  const int32_t base[2] = {fd, -1};
  struct Accepted {
    const uint8_t* magic;
    std::vector<uint32_t> words;
    int32_t descriptor;
    ES_PixelFormat format;
  };
  for (const Accepted& a : {Accepted{good, {WIDTH, 4, 2, 4, 2, 1, 255}, 0, BASE_FORMAT},
                            Accepted{shortForm, {WIDTH, 4, 32}, 1, INK_FORMAT}}) {
    SCOPED_TRACE(a.descriptor);
    writeBaseHeader(fd, a.magic, a.words);
    messages_.clear();
    int32_t result = beginPass(ES_PASS_PRIMARY, WIDTH, 4, base);
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -1);
    EXPECT_EQ(decoder->choice.flag, a.descriptor);
    EXPECT_TRUE(ES_PixelFormat_Equal(decoder->pageFormat, a.format));
    EXPECT_TRUE(log_.empty());
  }
  // The 16-byte header is the ink base page's only while the secondary spec's
  // descriptor 1 is the ink form.
  for (int32_t tagMode : {0, 255}) {
    distributor_->secondarySpec.descriptor1.tagMode = tagMode;
    writeBaseHeader(fd, shortForm, {WIDTH, 4, 32});
    EXPECT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 4, base), -1) << tagMode;
  }
  distributor_->secondarySpec.descriptor1 = distributor_->secondarySpec.descriptor0;
  EXPECT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 4, base), -1);
  EXPECT_TRUE(log_.empty());
  // The next pass starts clean, without the base page.
  ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 1), 0);
  EXPECT_EQ(runLines(1, 0), std::vector<int32_t>{0});
  EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
  EXPECT_EQ(pool_->freeSpanCount, LINES - 0);
}

// The fallback's road: secondary passes store base pages through the real Omba
// chain, each replaying the one before; the final primary pass replays the last.
// Pages of three colour bytes keep the span flags whole; ink pages keep their
// four inks and the image tag (the other classes come back as class 0).
TEST_F(Distributor, StoredBasePagesComeBackUnderANewPass) {
  constexpr int32_t HEIGHT = 12;
  secondarySpec_.formatterId = 0;  // the Omba formatter, re-attached at every pass
  ES_Formatter* omba = ES_EdgeSink_Create(&secondarySpec_, ES_LinePool_AddRef(pool_), 0, nullptr,
                                          300, 300, out_.get());
  ASSERT_NE(omba, nullptr);
  make(primary_->formatter(), omba, true);
  struct Form {
    const char* what;
    ES_PixelFormat format;
    bool ink;
    uint8_t magic;  // last byte of the stored page's magic
  };
  const uint8_t inkClasses[4] = {0, 0, 2, 0};
  for (const Form& form : {Form{"three colour bytes", BASE_FORMAT, false, 0xBB},
                           Form{"inks", INK_FORMAT, true, 0xBA}}) {
    SCOPED_TRACE(form.what);
    const uint8_t* classMap = form.ink ? inkClasses : nullptr;
    auto expand = [&](const ES_SpanLine* line) {
      return ExpandLine(line, WIDTH, classMap, form.ink);
    };
    int fdA = fileDescriptor("baseA"), fdB = fileDescriptor("baseB");
    const std::vector<uint32_t> classes = {0, 1, 2, 3};

    // Pass 1 stores base page A.
    outputs_[0] = fdA;
    std::vector<std::vector<uint8_t>> pageA, pageB;
    ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, HEIGHT, nullptr, &form.format), 0);
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor_);
      ASSERT_NE(line, nullptr);
      FillTestLine(line, WIDTH, y, 11, classes, form.ink);
      pageA.push_back(expand(line));
      ASSERT_EQ(ES_Distributor_PutLine(distributor_), 0);
    }
    ASSERT_EQ(ES_Distributor_EndPass(distributor_), 0);
    uint8_t magic[4] = {};
    ASSERT_EQ(pread(fdA, magic, 4, 0), 4);
    EXPECT_EQ(magic[3], form.magic);

    // Pass 2 replays A and paints over every other line into base page B.
    outputs_[0] = fdB;
    const int32_t baseA[2] = {fdA, -1};
    ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, HEIGHT, baseA, &form.format), 0);
    for (int32_t y = 0; y < HEIGHT; ++y) {
      ES_SpanLine* line = ES_Distributor_GetLine(distributor_);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(expand(line), pageA[y]) << "line " << y;
      if (y % 2 == 1) FillTestLine(line, WIDTH, y, 22, classes, form.ink);
      pageB.push_back(expand(line));
      ASSERT_EQ(ES_Distributor_PutLine(distributor_), 0);
    }
    ASSERT_EQ(ES_Distributor_EndPass(distributor_), 0);

    // The final pass replays B on the primary chain, in the job's pixels.
    log_.clear();
    struct Seen {
      std::vector<std::vector<uint8_t>> lines;
      const uint8_t* classMap;
      bool ink;
    } seen{{}, classMap, form.ink};
    primary_->inspect = [](void* argument, ES_SpanLine* line) {
      auto* s = static_cast<Seen*>(argument);
      s->lines.push_back(ExpandLine(line, WIDTH, s->classMap, s->ink));
    };
    primary_->inspectArgument = &seen;
    const ES_PixelFormat job = form.ink ? ES_PixelFormat{4, 4, 0, 0} : BASE_FORMAT;
    const int32_t baseB[2] = {fdB, -1};
    ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, HEIGHT, baseB, &job), 0);
    EXPECT_EQ(runLines(HEIGHT, 0), std::vector<int32_t>(HEIGHT, 0));
    EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
    EXPECT_EQ(seen.lines, pageB);
    std::vector<std::string> expected = {"P.BeginPass"};
    for (int32_t y = 0; y < HEIGHT; ++y) expected.push_back("P.PutLine");
    expected.push_back("P.EndPass");
    EXPECT_EQ(log_, expected);  // no page boundary on the primary chain
    primary_->inspect = nullptr;

    // Replay does not stick: the next pass without a base page gets fresh lines.
    ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 1), 0);
    ES_SpanLine* fresh = ES_Distributor_GetLine(distributor_);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->spanCount, 0);
    EXPECT_EQ(ES_Distributor_PutLine(distributor_), 0);
    EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
  }

  for (const std::string& m : messages_.lines()) EXPECT_EQ(m.find("Fatal"), std::string::npos) << m;
  EXPECT_EQ(omba->ops.Destroy(omba), 0);
  EXPECT_EQ(pool_->freeSpanCount, pool_->spanLineCount);
}

// A replay pass that the renderer abandons half way leaves nothing held: the
// decoder's line and the line out with the renderer come back at the next pass.
TEST_F(Distributor, AnAbandonedReplayGivesItsLinesBack) {
  constexpr int32_t HEIGHT = 5;
  secondarySpec_.formatterId = 0;
  ES_Formatter* omba = ES_EdgeSink_Create(&secondarySpec_, ES_LinePool_AddRef(pool_), 0, nullptr,
                                          300, 300, out_.get());
  ASSERT_NE(omba, nullptr);
  make(primary_->formatter(), omba, true);
  int fd = fileDescriptor("base");
  outputs_[0] = fd;
  ASSERT_EQ(beginPass(ES_PASS_SECONDARY, WIDTH, HEIGHT), 0);
  for (int32_t y = 0; y < HEIGHT; ++y) {
    ES_SpanLine* line = ES_Distributor_GetLine(distributor_);
    ASSERT_NE(line, nullptr);
    FillTestLine(line, WIDTH, y, 5, {0, 2});
    ASSERT_EQ(ES_Distributor_PutLine(distributor_), 0);
  }
  ASSERT_EQ(ES_Distributor_EndPass(distributor_), 0);
  const int32_t base[2] = {fd, -1};
  ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, HEIGHT, base), 0);
  EXPECT_EQ(runLines(2, 0), std::vector<int32_t>(2, 0));
  ASSERT_NE(ES_Distributor_GetLine(distributor_), nullptr);  // taken, never handed on
  // A new pass, as after a failed render.
  ASSERT_EQ(beginPass(ES_PASS_PRIMARY, WIDTH, 1), 0);
  EXPECT_EQ(runLines(1, 0), std::vector<int32_t>{0});
  EXPECT_EQ(ES_Distributor_EndPass(distributor_), 0);
  EXPECT_EQ(omba->ops.Destroy(omba), 0);
  EXPECT_EQ(pool_->freeSpanCount, pool_->spanLineCount);
}

}  // namespace
