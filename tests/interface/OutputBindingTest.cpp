// Output binding: what HB_Initialize binds for each form of the output record,
// bytes written through the spool plug-in and the file writer, keep-existing
// and seek on a real file, and the per-page binding.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink2/src/ES_EdgeSink2Mgr.h"
#include "EdgeSink2/src/ES_PlaneRenameOutput.h"
#include "doubles/HBT_ImagerDouble.h"
#include "interface/HB_Exports.h"
#include "interface/HB_Handle.h"
#include "interface/HB_JobContext.h"
#include "interface/HB_JobOutput.h"
#include "support/JobRecords.h"
#include "support/OutputServices.h"
#include "support/TestDirectory.h"

namespace {

// Binary mode writes the text byte for byte, and the unnamed stream is destroyed at the end of the
// statement, so the file is flushed and closed before the caller initialises against it.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Turns what DrainDescriptor reads into a string so it can be compared with text; both callers
// close the pipe's write end first.
std::string Drain(int fd) {
  std::vector<uint8_t> bytes = DrainDescriptor(fd);
  return std::string(bytes.begin(), bytes.end());
}

// Which binding a row expects HB_Initialize to choose, or Refused when it must return no handle.
enum class Bound { Spool, File, PerPage, Refused };

// One row of the binding table: what names the case and its test, change edits the default records
// and receives the pipe's write descriptor as printer, and bound is the expected outcome.
struct BindingCase {
  const char* what;
  void (*change)(JobRecords&, int printer);
  Bound bound;
};

// The file row changes nothing and expects File, so the default records already name an output
// file; each other row departs from that default in one way.
const BindingCase kBindings[] = {
    {"spool", [](JobRecords& r, int printer) { r.bindSpool(printer); }, Bound::Spool},
    {"file", [](JobRecords&, int) {}, Bound::File},
    {"both: the plug-in wins",
     [](JobRecords& r, int printer) {
       // The file path is saved before bindSpool and written back after it, so the record names a
       // plug-in and a file at once, and Spool is expected.
       std::string file = r.outputPath;
       r.bindSpool(printer);
       SetPathField(r.output.filePath, file);
     },
     Bound::Spool},
    {"neither", [](JobRecords& r, int) { r.bindPerPage(); }, Bound::PerPage},
    {"file field NUL then text",
     [](JobRecords& r, int) {
       // Byte 0 stays as bindPerPage left it and text is copied from byte 1, so the field holds
       // bytes past its NUL; the row expects that to be refused rather than read as an empty,
       // per-page field.
       r.bindPerPage();
       std::strcpy(r.output.filePath + 1, "job.out");
     },
     Bound::Refused},
    {"spool field NUL then text",
     [](JobRecords& r, int) { std::strcpy(r.output.spoolPath + 1, "libspoolkern.so"); },
     Bound::Refused},
    {"spool path unterminated",
     [](JobRecords& r, int) { std::memset(r.output.spoolPath, 'x', HB_PATH_BYTES); },
     Bound::Refused},
    {"file path unterminated",
     [](JobRecords& r, int) { std::memset(r.output.filePath, 'x', HB_PATH_BYTES); },
     Bound::Refused},
    {"plug-in without SO_WriteSpool",
     [](JobRecords& r, int printer) {
       r.bindSpool(printer);
       // The spool binding is kept, but the plug-in path now names the test resource library,
       // which by the row's name has no SO_WriteSpool, so initialisation must fail.
       SetPathField(r.output.spoolPath, TestResourceLibraryPath());
     },
     Bound::Refused},
    {"file that cannot be opened",
     [](JobRecords& r, int) { SetPathField(r.output.filePath, r.outputPath + "/no/such/dir"); },
     Bound::Refused},
};

class Binding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(Binding, FlagsCallbackAndLocation) {
  TestDirectory dir;
  JobRecords records(dir);
  // The pipe's write end is the printer descriptor the spool rows bind, and the one location[0]
  // must then hold.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  GetParam().change(records, fds[1]);
  // Taken after the pipe exists, so the final check allows the test's own pipe but no descriptor
  // the engine opened and kept.
  const std::vector<int> before = OpenDescriptors();
  HB_Handle* handle = records.initialize();
  const Bound bound = GetParam().bound;
  // A refused record leaves no handle and nothing to finalise; the descriptor check below still
  // runs.
  if (bound == Bound::Refused) {
    EXPECT_EQ(handle, nullptr);
  } else {
    ASSERT_NE(handle, nullptr);
    const HB_JobContext* c = handle->jobContext;
    // Exactly one of the three flags is set, the one for the expected binding.
    EXPECT_EQ(c->spoolBound, bound == Bound::Spool ? 1 : 0);
    EXPECT_EQ(c->fileBound, bound == Bound::File ? 1 : 0);
    EXPECT_EQ(c->perPage, bound == Bound::PerPage ? 1 : 0);
    // File and per-page bindings both write through HB_Job_WriteFile; only the spool binding takes
    // another callback and a loaded module.
    EXPECT_EQ(c->writeCallback == &HB_Job_WriteFile, bound != Bound::Spool);
    EXPECT_EQ(c->spoolModule != nullptr, bound == Bound::Spool);
    // No binding uses the second location slot.
    EXPECT_EQ(c->location[1], -1);
    if (bound == Bound::Spool) {
      // The spool binding keeps the printer descriptor as given instead of opening one.
      EXPECT_EQ(c->location[0], fds[1]);
    }
    if (bound == Bound::PerPage) {
      // Per page, no file is open until a page starts.
      EXPECT_EQ(c->location[0], -1);
    }
    if (bound == Bound::File) {
      // The file binding opens job.out at initialisation, and location[0] is the same descriptor
      // as the output record's handle.
      EXPECT_GE(c->location[0], 0);
      EXPECT_EQ(c->location[0], c->output.handle);
      EXPECT_TRUE(dir.contains("job.out"));
    } else {
      EXPECT_FALSE(dir.contains("job.out"));
    }
    // Finalising must close the file or unload the plug-in, or the check after it fails.
    EXPECT_EQ(HB_Finalize(handle), 0);
  }
  ExpectNothingBound(dir, before);
  // The pipe belongs to the test and is closed only after the engine is done with it.
  close(fds[0]);
  close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Records, Binding, ::testing::ValuesIn(kBindings),
                         [](const auto& info) { return CaseName(info.param.what); });

TEST(OutputBinding, HeaderAndTrailerReachThePipeThroughThePlugIn) {
  TestDirectory dir;
  JobRecords records(dir);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  records.bindSpool(fds[1]);
  HB_Handle* handle = records.initialize();
  ASSERT_NE(handle, nullptr);
  // Fresh double state, attached so StartJob and EndJob reach the double.
  HBT_ImagerDouble::reset();
  HBT_ImagerDouble::attach(handle);
  std::vector<uint8_t> header = JobTextRecord("@HEADER\n");
  std::vector<uint8_t> trailer = JobTextRecord("@TRAILER\n");
  // Header and trailer go out before the job starts; the final expectation shows both reach the
  // pipe in order and that nothing else the job does writes to it.
  EXPECT_EQ(HB_SendJobHeader(handle, header.data()), 0);
  EXPECT_EQ(HB_SendJobTrailer(handle, trailer.data()), 0);
  EXPECT_EQ(HB_StartJob(handle, 0), 0);
  EXPECT_EQ(HB_EndJob(handle), 0);
  EXPECT_EQ(HB_Finalize(handle), 0);
  // Closing the write end lets the drain see end of file once the plug-in's bytes are read.
  close(fds[1]);
  EXPECT_EQ(Drain(fds[0]), "@HEADER\n@TRAILER\n");
  close(fds[0]);
}

TEST(OutputBinding, KeepExistingAndSeekPlaceTheFirstWrite) {
  struct Case {
    uint16_t keep;
    int32_t offset;
    uint16_t origin;
    const char* expected;
  };
  // Each row starts from ABCDEFGH and writes xy first. keep 0 truncates, so offset 3 leaves three
  // zero bytes before xy; with keep 1, origin 0 counts from the start (2 gives ABxyEFGH), origin 2
  // from the end (-2 gives ABCDEFxy), and origin 1 from the current position, 0 just after
  // opening, so 4 gives ABCDxyGH.
  const Case cases[] = {
      {0, 0, 0, "xy"},         {0, 3, 0, std::string("\0\0\0xy", 5).c_str()},
      {1, 0, 0, "xyCDEFGH"},   {1, 2, 0, "ABxyEFGH"},
      {1, 0, 2, "ABCDEFGHxy"}, {1, -2, 2, "ABCDEFxy"},
      {1, 4, 1, "ABCDxyGH"},   {1, 4, 7, "xyCDEFGH"},  // an unknown origin does not move
  };
  for (const Case& c : cases) {
    TestDirectory dir;
    JobRecords records(dir);
    // The file must exist before initialisation, since keep and seek act when the output is
    // opened.
    WriteFile(records.outputPath, "ABCDEFGH");
    records.output.keepExisting = c.keep;
    records.output.seekOffset = c.offset;
    records.output.seekOrigin = c.origin;
    HB_Handle* handle = records.initialize();
    ASSERT_NE(handle, nullptr);
    // The header is the first write, so where xy lands shows the position the open left.
    std::vector<uint8_t> header = JobTextRecord("xy");
    EXPECT_EQ(HB_SendJobHeader(handle, header.data()), 0);
    EXPECT_EQ(HB_Finalize(handle), 0);
    // A std::string built from a const char* stops at the first NUL, so the five-byte expectation
    // is built here with its length.
    const std::string expected =
        c.keep == 0 && c.offset == 3 ? std::string("\0\0\0xy", 5) : std::string(c.expected);
    EXPECT_EQ(ReadFileText(records.outputPath), expected)
        << "keep " << c.keep << " offset " << c.offset << " origin " << c.origin;
  }
}

// One MiB is more than a Linux pipe holds by default (64 KiB), so the pipe fills while writing
// goes on; every byte must come back in order, with result 1 and written 1048576.
TEST(OutputBinding, FileWriterWritesEveryByteOrReportsWhatWent) {
  std::vector<uint8_t> data(1 << 20);
  // Neighbouring bytes differ: i = 0, 1, 2 give 7, 138 and 13 (269 mod 256).
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  int32_t result = 0;
  uint32_t written = 0;
  EXPECT_EQ(WriteThroughFullPipe(&HB_Job_WriteFile, data, &result, &written), data);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(written, data.size());

  // 99 is set first so the expectation proves a failed write stores 0; descriptor -1 makes the
  // write fail and the writer returns 0.
  written = 99;
  EXPECT_EQ(HB_Job_WriteFile(-1, "abc", 3, &written), 0);
  EXPECT_EQ(written, 0u);
}

// Each test starts with a per-page job already started and ends by checking that no descriptor is
// left open and the spool plug-in was never mapped.
class PerPage : public ::testing::Test {
 protected:
  void SetUp() override {
    records_.bindPerPage();
    handle_ = records_.initialize();
    ASSERT_NE(handle_, nullptr);
    HBT_ImagerDouble::reset();
    HBT_ImagerDouble::attach(handle_);
    ASSERT_EQ(HB_StartJob(handle_, 0), 0);
  }
  void TearDown() override {
    // A test that has already ended the job clears handle_ so it is not finalised twice.
    if (handle_ != nullptr) {
      EXPECT_EQ(HB_Finalize(handle_), 0);
    }
    EXPECT_EQ(OpenDescriptors(), before_);
    EXPECT_FALSE(LibraryMapped(SpoolPluginPath()));
  }
  // A zeroed record, so its spool path is empty, with no open handle and a file under the test
  // directory.
  HB_OutputRecord pageRecord(const std::string& name) const {
    HB_OutputRecord r{};
    r.handle = -1;
    SetPathField(r.filePath, dir_.path() + name);
    return r;
  }
  int32_t startPage(const HB_OutputRecord& record) {
    HB_PageDescriptor d = MakePageDescriptor(640, 480);
    HB_PageParameters p = MakePageParameters(640, 480);
    return HB_StartPage(handle_, &d, &record, &p);
  }

  // Declared first, so it is initialised before dir_ and records_ and holds no descriptor the
  // fixture opens.
  std::vector<int> before_ = OpenDescriptors();
  TestDirectory dir_;
  JobRecords records_{dir_};
  HB_Handle* handle_ = nullptr;
};

TEST_F(PerPage, EachPageOpensItsFileAndTheEndClosesIt) {
  HB_JobContext* c = handle_->jobContext;
  EXPECT_EQ(c->location[0], -1);
  for (const char* name : {"page1.out", "page2.out"}) {
    ASSERT_EQ(startPage(pageRecord(name)), 0) << name;
    EXPECT_GE(c->location[0], 0);
    EXPECT_EQ(c->location[0], c->output.handle);
    EXPECT_TRUE(dir_.contains(name));
    // The page's file is the only descriptor added.
    EXPECT_EQ(OpenDescriptors().size(), before_.size() + 1);
    EXPECT_EQ(HB_EndPage(handle_, 0), 0);
    // Ending the page closes the file and clears both places that held it.
    EXPECT_EQ(c->location[0], -1);
    EXPECT_EQ(c->output.handle, -1);
    EXPECT_EQ(OpenDescriptors(), before_);
  }
}

TEST_F(PerPage, RefusedRecordsBindNothing) {
  // Four records refused for different reasons: a plug-in named per page, no file at all, a path
  // with no NUL in its field, and a path whose directory does not exist.
  HB_OutputRecord spool = pageRecord("page.out");
  SetPathField(spool.spoolPath, SpoolPluginPath());
  HB_OutputRecord noFile{};
  HB_OutputRecord unterminated = pageRecord("x");
  std::memset(unterminated.filePath, 'x', HB_PATH_BYTES);
  HB_OutputRecord unopenable = pageRecord("no/such/dir/page.out");
  for (const HB_OutputRecord* r : {&spool, &noFile, &unterminated, &unopenable}) {
    EXPECT_EQ(startPage(*r), -1) << (r - &spool);
    EXPECT_EQ(handle_->jobContext->location[0], -1);
    EXPECT_EQ(OpenDescriptors(), before_);
  }
  // The plug-in named per page was never loaded, and the Imager was not asked.
  EXPECT_FALSE(LibraryMapped(SpoolPluginPath()));
  // The spool record also names page.out, yet it was refused before anything was created.
  EXPECT_FALSE(dir_.contains("page.out"));
  EXPECT_EQ(HBT_ImagerDouble::get().count("StartPage"), 0);
  // Asked again after the refusals, the answer is still -1, so they left no state that changes it.
  EXPECT_EQ(startPage(noFile), -1);
  HB_PageDescriptor d = MakePageDescriptor(640, 480);
  HB_PageParameters p = MakePageParameters(640, 480);
  // A per-page job needs a record; none at all is refused.
  EXPECT_EQ(HB_StartPage(handle_, &d, nullptr, &p), -1);
}

TEST_F(PerPage, ASecondStartIsRefusedBeforeItTruncatesTheNamedFile) {
  ASSERT_EQ(startPage(pageRecord("page1.out")), 0);
  WriteFile(dir_.path() + "keep.out", "keep");
  // The first page's width, 640, kept to show that the refused 100 x 200 start changed nothing.
  const float width = handle_->jobContext->pageWidth;
  HB_PageDescriptor d = MakePageDescriptor(100, 200);
  HB_PageParameters p = MakePageParameters(100, 200);
  HB_OutputRecord keep = pageRecord("keep.out");
  // Refused before keep.out is opened, since opening it for the page would truncate its four
  // bytes.
  EXPECT_EQ(HB_StartPage(handle_, &d, &keep, &p), -1);
  EXPECT_EQ(ReadFileText(dir_.path() + "keep.out"), "keep");
  EXPECT_EQ(handle_->jobContext->pageWidth, width);
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);
  EXPECT_EQ(OpenDescriptors(), before_);
}

TEST_F(PerPage, AFailedImagerStartClosesThePagesFile) {
  // The double fails its page start; the page's file must be closed again and the page left
  // uncounted.
  HBT_ImagerDouble::get().result["StartPage"] = -1;
  EXPECT_EQ(startPage(pageRecord("page.out")), -1);
  EXPECT_EQ(handle_->jobContext->location[0], -1);
  EXPECT_EQ(OpenDescriptors(), before_);
  EXPECT_EQ(handle_->jobContext->pageCounter, 0);
}

TEST_F(PerPage, AnEdgeSinkRefusalClosesThePagesFile) {
  ES_Formatter* primary = handle_->jobContext->manager->primary;
  // A copy of the whole ops table, restored before the page end so that it runs the real
  // formatter.
  const ES_FormatterOps saved = primary->ops;
  // The primary formatter's page start now returns 5, which HB_StartPage passes on while closing
  // the page's file.
  primary->ops.StartPage = [](ES_Formatter*, int32_t, const void*) { return 5; };
  EXPECT_EQ(startPage(pageRecord("page.out")), 5);
  EXPECT_EQ(handle_->jobContext->location[0], -1);
  EXPECT_EQ(OpenDescriptors(), before_);
  primary->ops = saved;
  // The Imager's page is open: the page end is still called, and closes nothing twice.
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);
  EXPECT_EQ(OpenDescriptors(), before_);
}

TEST_F(PerPage, ErrorFinalizeMidPageClosesThePagesFile) {
  ASSERT_EQ(startPage(pageRecord("page.out")), 0);
  EXPECT_EQ(OpenDescriptors().size(), before_.size() + 1);
  // Ending with an error while page.out is open must close it; handle_ is cleared so TearDown does
  // not finalise again, though its descriptor check still runs.
  EXPECT_EQ(HB_ErrorFinalize(handle_), 0);
  handle_ = nullptr;
}

TEST_F(PerPage, EndPageEndsBothSidesAndClosesWhateverFails) {
  ASSERT_EQ(startPage(pageRecord("page.out")), 0);
  // The double fails its page end; HB_EndPage reports -1 but still closes the page's file.
  HBT_ImagerDouble::get().result["EndPage"] = -1;
  EXPECT_EQ(HB_EndPage(handle_, 0), -1);
  EXPECT_EQ(handle_->jobContext->location[0], -1);
  EXPECT_EQ(OpenDescriptors(), before_);
  // The Imager's page is gone: the next page starts.
  HBT_ImagerDouble::get().result["EndPage"] = 0;
  // A full page after the failed end shows it left no page open on the engine's side.
  EXPECT_EQ(startPage(pageRecord("page2.out")), 0);
  EXPECT_EQ(HB_EndPage(handle_, 0), 0);
}

}  // namespace

namespace {

// Plane formatters bind no file per page: the page output takes the path as the
// base name of the page's plane files.
TEST(PerPagePlanes, ThePathBecomesThePlaneFilesBaseName) {
  OutputServices out;
  // Built by hand instead of by HB_Initialize: per-page, a plane formatter, nothing open and a
  // plane rename output as the page output.
  HB_JobContext context{};
  context.services = out.get();
  context.perPage = 1;
  context.formatterId = HB_FIRST_PLANE_FORMATTER;
  context.location[0] = -1;
  context.pageOutput = ES_PlaneRenameOutput_Create(&HB_Job_WriteFile, -1, 1, nullptr, out.get());
  ASSERT_NE(context.pageOutput, nullptr);
  const std::vector<int> before = OpenDescriptors();
  HB_OutputRecord record{};
  SetPathField(record.filePath, out.directory().path() + "plane");
  // Binding only takes the path as the base name: no file opened, pageFileOpen 0 and location[0]
  // still -1.
  EXPECT_EQ(HB_Job_BindPageOutput(&context, &record), 0);
  const auto* rename = reinterpret_cast<const ES_PlaneRenameOutput*>(context.pageOutput);
  ASSERT_NE(rename->baseName, nullptr);
  EXPECT_EQ(std::string(rename->baseName), out.directory().path() + "plane");
  EXPECT_EQ(context.pageFileOpen, 0);
  EXPECT_EQ(context.location[0], -1);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(out.files().empty());
  HB_OutputRecord none{};
  // An empty path and a missing record are both refused.
  EXPECT_EQ(HB_Job_BindPageOutput(&context, &none), -1);
  EXPECT_EQ(HB_Job_BindPageOutput(&context, nullptr), -1);
  EXPECT_EQ(HB_Job_CloseOutputStreams(&context), 0);
}

}  // namespace

namespace {

// What the manager's chains write while they are destroyed still reaches the
// output: the plug-in is unloaded (or the file closed) after them.
struct LastWords {
  // The job whose callback and location the replacement Destroy writes through, and the
  // formatter's own Destroy it calls afterwards.
  static inline HB_JobContext* context = nullptr;
  static inline int32_t (*destroy)(ES_Formatter*) = nullptr;
  static int32_t say(ES_Formatter* formatter) {
    uint32_t written = 0;
    context->writeCallback(context->location[0], "BYE", 3, &written);
    return destroy(formatter);
  }
};

TEST(Teardown, TheBindingOutlivesTheChains) {
  // Once through the spool plug-in into the pipe, once into the default output file.
  for (bool spool : {true, false}) {
    TestDirectory dir;
    JobRecords records(dir);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (spool) records.bindSpool(fds[1]);
    HB_Handle* handle = records.initialize();
    ASSERT_NE(handle, nullptr);
    ES_Formatter* primary = handle->jobContext->manager->primary;
    LastWords::context = handle->jobContext;
    LastWords::destroy = primary->ops.Destroy;
    // Swapping Destroy makes finalising write BYE from inside the chain's teardown.
    primary->ops.Destroy = &LastWords::say;
    EXPECT_EQ(HB_Finalize(handle), 0);
    close(fds[1]);
    if (spool) {
      // Exactly BYE arrives, so the binding was still in place while the chain was destroyed.
      EXPECT_EQ(Drain(fds[0]), "BYE");
    } else {
      EXPECT_EQ(ReadFileText(records.outputPath), "BYE");
    }
    close(fds[0]);
  }
}

}  // namespace
