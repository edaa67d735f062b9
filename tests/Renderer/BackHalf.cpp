/*
 * Runs a full back-half job for end-to-end tests and reads its output back. The constructor
 * builds, in order, a colour object, a renderer, a truncated file, a spool output writing to that
 * file, an edge-sink manager with an Omba primary sink, and a display-list generator fed by the
 * manager's distributor. Page drives one page through the generator, renderer and manager, and all
 * of them write into the same file descriptor. Decode reopens the file separately and walks it
 * page by page with the Omba decoder, using the same sink spec that ombaSpec built for the
 * encoder.
 */
#include "BackHalf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "EdgeSink/Codec/Omba/src/ES_OmbaDecoder.h"
#include "EdgeSink/src/ES_Distributor.h"
#include "EdgeSink/src/ES_Stream.h"
#include "EdgeSink2/src/ES_PlaneSpoolOutput.h"
#include "support/SecondarySinkSpec.h"

namespace {

// The job's output: every byte the Omba chain writes goes to the file whose
// descriptor is the output handle.
int32_t writeToFile(int32_t handle, const void* data, uint32_t count, uint32_t* written) {
  // Keeps calling write until every byte is out, because one write may take only part of the
  // buffer. A zero or negative return stops the loop, and the count reached so far is reported.
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::write(handle, static_cast<const uint8_t*>(data) + done, count - done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  *written = done;
  // Reports 1 only for a complete write. A short write still fills `written` with the bytes that
  // did go out.
  return done == count ? 1 : 0;
}

// Uses formatter 0 and codec 1, with both descriptors set to 8, the tag mode and the format.
// Decode builds its spec through this same function, so the decoder is attached with the encoder's
// settings.
ES_SinkSpec ombaSpec(const ES_PixelFormat& format, int32_t tagMode) {
  ES_SinkSpec spec = {};
  spec.formatterId = 0;
  spec.codecId = 1;
  spec.descriptor1 = {8, tagMode, format};
  spec.descriptor0 = {8, tagMode, format};
  return spec;
}

}  // namespace

// The first format word is the page format's type when pageFormat is given, and the pixel format's
// type otherwise. The other three words always come from the pixel format, so the generator's
// output kind can differ from the sink's format.
BackHalf::BackHalf(const ES_PixelFormat& format, int32_t tagMode,
                   const std::vector<uint8_t>* colourBlock, const ES_PixelFormat* pageFormat)
    : format_(format),
      tagMode_(tagMode),
      formatWords_{pageFormat != nullptr ? pageFormat->type : format.type, format.bytesPerPixel,
                   format.fourthByte, format.order},
      imaging_(2 << 20, 12 << 20),
      output_(8 << 20) {
  // Without a caller block, a zeroed block with only the global no-setup flag set is passed to the
  // colour object.
  std::vector<uint8_t> block(RND_CST_BLOCK_BYTES, 0);
  RND_Cst_Write32(block.data(), RND_CST_GLOBAL_FLAGS, RND_CST_GLOBAL_NO_SETUP);
  colour_ = RND_CstParameter_Create(colourBlock != nullptr ? colourBlock->data() : block.data(),
                                    output_.get(), nullptr);
  renderer_ = RND_Renderer_Create(imaging_.services(), 600, 600, kWidth, kHeight, colour_);
  path_ = directory_.path() + "page.omba";
  // The file is truncated so that Decode sees only this job's pages. The same descriptor is handed
  // to the spool output, to StartJob and to each page's render call.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  pageOutput_ = ES_PlaneSpoolOutput_Create(&writeToFile, fd_, 1, output_.get());
  const ES_SinkSpec primary = ombaSpec(format_, tagMode_);
  const ES_SinkSpec secondary = SecondarySinkSpec_Make();
  manager_ =
      ES_EdgeSink2Mgr_Create(kWidth, kHeight, 4, 600, 600, &primary, &secondary, nullptr, nullptr,
                             nullptr, nullptr, nullptr, 0, pageOutput_, output_.get(), nullptr);
  // The generator depends on the manager's distributor, so it is only created when the manager
  // exists. ready() reports either failure.
  if (manager_ != nullptr) {
    distributor_ = ES_EdgeSink2Mgr_GetDistributor(manager_);
    generator_ = PM_Generator_Create(imaging_.services(), renderer_, distributor_, kWidth, kHeight,
                                     PM_GENERATOR_DISPLAY_LIST);
  }
}

BackHalf::~BackHalf() {
  // Teardown runs roughly in reverse order of construction: the generator goes before the manager
  // whose distributor it uses, and the descriptor is closed last.
  PM_Generator_Destroy(generator_);
  ES_EdgeSink2Mgr_Destroy(manager_);
  if (pageOutput_ != nullptr) pageOutput_->ops.Destroy(pageOutput_);
  RND_Renderer_Destroy(renderer_);
  if (colour_ != nullptr) RND_CstParameter_FreeProfiles(colour_);
  RND_CstParameter_Destroy(colour_);
  if (fd_ >= 0) ::close(fd_);
}

bool BackHalf::ready() const {
  return renderer_ != nullptr && manager_ != nullptr && generator_ != nullptr && fd_ >= 0;
}

int32_t BackHalf::StartJob() { return ES_EdgeSink2Mgr_StartJob(manager_, &fd_, 0); }

int32_t BackHalf::EndJob() { return ES_EdgeSink2Mgr_EndJob(manager_, 0); }

// The order is fixed: the manager page and the generator page are opened before drawing, and the
// page is rendered after FinishPage but before ReleasePage. The manager's EndPage comes last.
// Failures of the surrounding calls are recorded as test failures, while the renderer's result is
// returned for the caller to check.
int32_t BackHalf::Page(const std::function<void(PM_Generator*)>& draw) {
  EXPECT_EQ(ES_EdgeSink2Mgr_StartPage(manager_, 1, nullptr), 0);
  EXPECT_EQ(PM_Generator_StartPage(generator_, kWidth, kHeight, 0, formatWords_), 0);
  draw(generator_);
  PM_PageDescriptor* page = nullptr;
  EXPECT_EQ(PM_Generator_FinishPage(generator_, &page), 0);
  const int32_t outputs[2] = {fd_, -1};
  int32_t result = RND_Renderer_RenderPage(renderer_, distributor_, page, &format_, 0, outputs);
  EXPECT_EQ(PM_Generator_ReleasePage(generator_), 0);
  EXPECT_EQ(ES_EdgeSink2Mgr_EndPage(manager_, 0), 0);
  return result;
}

std::vector<TestBitmap> BackHalf::Decode(const std::function<uint32_t(const uint8_t*)>& pack,
                                         std::vector<TestBitmap>* classes) {
  std::vector<TestBitmap> pages;
  // Opens a separate read-only descriptor, so the write descriptor's offset is left alone.
  int fd = ::open(path_.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  const ES_SinkSpec spec = ombaSpec(format_, tagMode_);
  const int32_t bpp = format_.bytesPerPixel;
  ES_StageCaps needs = {0, 0, 4, 0, 32, 3, 1, 1};
  ES_LinePool* pool = ES_LinePool_Create(output_.get(), kWidth, kHeight, 4, &needs);
  ES_Stream* stream =
      ES_Stream_Create(ES_STREAM_FILEREAD, 2 * kWidth * 4, 4, nullptr, output_.get());
  ES_Encoder* decoder = ES_OmbaDecoder_Create(8, tagMode_, &format_, 8, tagMode_, &format_, pool,
                                              stream, nullptr, output_.get());
  EXPECT_NE(decoder, nullptr);
  ES_OmbaDecoder_Attach(decoder, &spec);
  // The 32-byte header of tag mode 255, else the 16-byte one.
  const size_t headerBytes = tagMode_ == 255 ? 32 : 16;
  uint8_t header[32];
  while (::read(fd, header, headerBytes) == static_cast<ssize_t>(headerBytes)) {
    EXPECT_EQ(header[0], 0xC2);
    int32_t width = kWidth, height = kHeight;
    if (headerBytes == 32) {
      // Tag mode 255 carries the page size as big-endian 32-bit values at bytes 4–7 and 8–11.
      // Other modes assume the fixed sample size.
      width = header[4] << 24 | header[5] << 16 | header[6] << 8 | header[7];
      height = header[8] << 24 | header[9] << 16 | header[10] << 8 | header[11];
    }
    decoder->ops.SelectDescriptor(decoder, 1, nullptr);
    EXPECT_EQ(stream->ops.Open(stream, nullptr, 0, ES_STREAM_READ, fd), 0);
    EXPECT_EQ(decoder->ops.BeginPass(decoder, width, height, &format_), 0);
    TestBitmap page(width, height, 0);
    TestBitmap tags(width, height, 0);
    for (int32_t y = 0; y < height; ++y) {
      ES_SpanLine* line = decoder->ops.GetLine(decoder);
      if (line == nullptr) {
        ADD_FAILURE() << "no line " << y;
        break;
      }
      for (int32_t i = 0; i < line->spanCount; ++i) {
        const ES_Span& s = line->spans[i];
        // Span ends are inclusive. A literal span stores bpp bytes per pixel starting at x0; any
        // other span has one colour that is repeated across its range.
        for (int32_t x = s.x0; x <= s.x1; ++x) {
          const uint8_t* p =
              (s.flags & ES_SPAN_LITERAL) ? s.value.pixels + bpp * (x - s.x0) : s.value.color;
          page.at(x, y) = pack(p);
          tags.at(x, y) = s.flags & ES_SPAN_TAG_MASK;
        }
      }
      decoder->ops.PutLine(decoder, line);
    }
    EXPECT_EQ(decoder->ops.EndPass(decoder), 0);
    decoder->ops.ReleaseDescriptor(decoder, 0);
    pages.push_back(page);
    if (classes != nullptr) classes->push_back(tags);
    // A page may be padded to its end with 0xFF.
    uint8_t byte;
    // pread looks at the byte at the current offset without moving it. Only a 0xFF byte is then
    // stepped over with lseek, so the next header is read from the first byte that is not padding.
    while (::pread(fd, &byte, 1, ::lseek(fd, 0, SEEK_CUR)) == 1 && byte == 0xFF)
      ::lseek(fd, 1, SEEK_CUR);
  }
  decoder->ops.Destroy(decoder);
  stream->ops.Destroy(stream);
  ::close(fd);
  return pages;
}
