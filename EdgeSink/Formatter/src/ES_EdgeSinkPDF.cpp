/*
 * Writes a whole print job as a single PDF 1.3 file. startJob resets the counters, and beginPass
 * checks the pass, writes the document header once and then the page's objects up to the image
 * stream. putLine feeds the filter chain, which writes the image bytes. endPass closes the image,
 * writes the length and contents objects and sends the page. Text goes through a 4096-byte buffer
 * that is flushed to the direct stream before the chain writes, so offset counts bytes in file
 * order and each object's offset can be marked from here(). endJob writes the page tree,
 * cross-reference table and trailer from the offset table unless the document is broken.
 */
#include "EdgeSink/Formatter/src/ES_EdgeSinkPDF.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EdgeSink/src/ES_Filter.h"
#include "EdgeSink/src/ES_FormatterOperations.h"
#include "EdgeSink/src/ES_LinePool.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "services/SIF_Services.h"

namespace {

constexpr const char* MODULE = "EdgeSink/Formatter/src/ES_EdgeSinkPDF";
constexpr int32_t LINE_CREATE_REFUSED = 212;
constexpr int32_t LINE_STREAM = 229;
constexpr int32_t LINE_SCREEN = 248;
constexpr int32_t LINE_CODEC = 349;
constexpr int32_t LINE_BITS_DIFFER = 354;
constexpr int32_t LINE_BITS = 360;
constexpr int32_t LINE_TAG_MODE = 365;
constexpr int32_t LINE_TYPE_1 = 373;
constexpr int32_t LINE_TYPE_0 = 380;
constexpr int32_t LINE_REWRITE_1 = 432;
constexpr int32_t LINE_REWRITE_0 = 468;
constexpr int32_t LINE_NO_PAGE = 534;

// Objects of page p (from 1): 5p-1 page, 5p resources, 5p+1 image, 5p+2
// contents, 5p+3 the image's length; 1 catalog, 2 outlines, 3 page tree.
constexpr int64_t OBJECTS_BEFORE_PAGES = 3;
// With 2 pages, page 1 is objects 4 to 8 and page 2 is objects 9 to 13, so there are 13 objects
// and the cross-reference table lists 14 entries counting entry 0.
constexpr int64_t OBJECTS_PER_PAGE = 5;
// Offsets have ten digits in the cross-reference table.
constexpr int64_t LARGEST_OFFSET = 9999999999LL;
// Room for the text of one page's objects around its image.
constexpr int64_t PAGE_TEXT_ROOM = 2048;

ES_EdgeSinkPDF* self(ES_Formatter* formatter) {
  return ES_Formatter_Record<ES_EdgeSinkPDF>(formatter);
}

// Pixel types 0, 2, 3 and 4 are accepted; type 1 is not.
bool pdfType(int32_t type) { return type == 0 || type == 2 || type == 3 || type == 4; }

int32_t checkSpec(const ES_SinkSpec* spec) {
  const ES_PageDescriptor& d1 = spec->descriptor1;
  const ES_PageDescriptor& d0 = spec->descriptor0;
  // Only the null encoder is taken, and both descriptors must share 1 or 8 bits, no tags and
  // accepted types, checked in this order.
  if (spec->codecId != ES_ENCODER_NULL) return LINE_CODEC;
  if (d1.bitsPerComponent != d0.bitsPerComponent) return LINE_BITS_DIFFER;
  if (d1.bitsPerComponent != 1 && d1.bitsPerComponent != 8) return LINE_BITS;
  if (d1.tagMode != 0 || d0.tagMode != 0) return LINE_TAG_MODE;
  if (!pdfType(d1.pixelFormat.type)) return LINE_TYPE_1;
  if (!pdfType(d0.pixelFormat.type)) return LINE_TYPE_0;
  return 0;
}

// The layouts a page's image is written in, by pixel type: gray, RGB, CMYK.
constexpr ES_PixelLayout PDF_LAYOUTS[5] = {{1, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 0, 0}, {4, 0, 0}};

const char* colourSpace(int32_t type) {
  // Maps the chosen pixel type to the /Device colour space name; every type above 3 names CMYK.
  if (type == 0 || type == 1) return "Gray";
  if (type == 2 || type == 3) return "RGB";
  return "CMYK";
}

// Hands the text buffer to the stream. false when it did not go out whole.
bool flushText(ES_EdgeSinkPDF* f) {
  // An empty buffer counts as written.
  if (f->textLength == 0) return true;
  const int64_t n = f->textLength;
  const bool written = ES_EdgeSink_WriteRecord(f->stream, f->text, n, false);
  // The buffer is emptied whether or not the write went through, and offset advances only for
  // bytes that went out.
  f->textLength = 0;
  if (!written) return false;
  f->offset += n;
  return true;
}

// Appends raw bytes, handing the buffer on first when they do not fit.
bool putBytes(ES_EdgeSinkPDF* f, const char* bytes, int32_t n) {
  // Callers pass at most 511 bytes, which always fit in a buffer just flushed.
  if (f->textLength + n > ES_PDF_TEXT_BYTES && !flushText(f)) return false;
  std::memcpy(f->text + f->textLength, bytes, static_cast<size_t>(n));
  f->textLength += n;
  return true;
}

// Appends formatted text (integers and strings only: no conversion here depends on the locale).
__attribute__((format(printf, 2, 3))) bool put(ES_EdgeSinkPDF* f, const char* format, ...) {
  char piece[512];
  va_list arguments;
  va_start(arguments, format);
  const int n = std::vsnprintf(piece, sizeof(piece), format, arguments);
  va_end(arguments);
  // Text of 512 characters or more, or an encoding error, fails rather than being cut.
  if (n < 0 || n >= static_cast<int>(sizeof(piece))) return false;
  return putBytes(f, piece, n);
}

// Byte offset at which the next text starts.
int64_t here(const ES_EdgeSinkPDF* f) { return f->offset + f->textLength; }

// offsets is indexed from 0 for object 1; reserveOffsets makes room for every object of the page
// before any is marked.
void markObject(ES_EdgeSinkPDF* f, int64_t object) { f->offsets[object - 1] = here(f); }

// Makes room for the offsets of objects 1 to count. false when memory runs out.
bool reserveOffsets(ES_EdgeSinkPDF* f, int64_t count) {
  if (count <= f->offsetCapacity) return true;
  // Capacity starts at 64 and doubles until count fits; e.g. page 13 needs 5*13+3 = 68 entries, so
  // 64 grows to 128.
  int64_t capacity = f->offsetCapacity > 0 ? f->offsetCapacity : 64;
  while (capacity < count) capacity *= 2;
  auto* table = static_cast<int64_t*>(
      SIF_Services_Alloc(f->services, static_cast<size_t>(capacity) * sizeof(int64_t)));
  if (table == nullptr) return false;
  if (f->offsets != nullptr) {
    // Only the old entries are copied, and the old table is freed only once the new one exists, so
    // a failed allocation keeps the table.
    std::memcpy(table, f->offsets, static_cast<size_t>(f->offsetCapacity) * sizeof(int64_t));
    SIF_Services_Free(f->services, f->offsets);
  }
  f->offsets = table;
  f->offsetCapacity = capacity;
  return true;
}

bool writeDocumentHeader(ES_EdgeSinkPDF* f) {
  static const char head[] = {'%',  'P', 'D',    'F',    '-',    '1',    '.', '3',
                              '\n', '%', '\xE2', '\xE3', '\xCF', '\xD3', '\n'};
  if (!putBytes(f, head, static_cast<int32_t>(sizeof(head)))) return false;
  // The catalog (1) and outlines (2) are marked as they are appended; the page tree (3) they point
  // to is written only at job end.
  markObject(f, 1);
  if (!put(f, "%d 0 obj\n<< \n/Type /Catalog \n/Outlines %d 0 R \n/Pages %d 0 R \n>> \nendobj\n", 1,
           2, 3))
    return false;
  markObject(f, 2);
  return put(f, "%d 0 obj\n<< \n/Type /Outlines \n/Count 0 \n>> \nendobj\n", 2);
}

bool writePageHead(ES_EdgeSinkPDF* f, int64_t page) {
  // The media box is in 1/72 inch and rounded up: 4961 pixels at 600 dpi is 357192/600 = 595.32,
  // written as 596.
  const int64_t first = OBJECTS_PER_PAGE * page - 1;
  const int64_t mediaWidth =
      (static_cast<int64_t>(f->pass.width) * ES_PDF_UNITS_PER_INCH + f->xResolution - 1) /
      f->xResolution;
  const int64_t mediaHeight =
      (static_cast<int64_t>(f->pass.height) * ES_PDF_UNITS_PER_INCH + f->yResolution - 1) /
      f->yResolution;
  markObject(f, first);
  if (!put(f,
           "%lld 0 obj\n<< \n/Type /Page \n/Parent %d 0 R \n/MediaBox [ 0 0 %lld %lld ] \n"
           "/Contents %lld 0 R \n/Resources %lld 0 R \n>> \nendobj\n",
           static_cast<long long>(first), 3, static_cast<long long>(mediaWidth),
           static_cast<long long>(mediaHeight), static_cast<long long>(first + 3),
           static_cast<long long>(first + 1)))
    return false;
  markObject(f, first + 1);
  if (!put(f,
           "%lld 0 obj\n<< \n/ProcSet [ /PDF /ImageC ] \n/XObject << /Im1 %lld 0 R >> \n>> \n"
           "endobj\n",
           static_cast<long long>(first + 1), static_cast<long long>(first + 2)))
    return false;
  markObject(f, first + 2);
  if (!put(f,
           "%lld 0 obj\n<< \n/Type /XObject \n/Subtype /Image \n/Width %d \n/Height %d \n"
           "/ColorSpace /Device%s \n/BitsPerComponent %d \n/Length %lld 0 R\n>> \nstream\n",
           static_cast<long long>(first + 2), f->pass.width, f->pass.height,
           colourSpace(f->pass.chosen.type), f->page.bits, static_cast<long long>(first + 4)))
    return false;
  // Flushed before the chain writes the image to the stream, so the image follows this text and
  // offset stays in file order.
  return flushText(f);
}

bool writePageTail(ES_EdgeSinkPDF* f, int64_t page, int64_t imageBytes) {
  const int64_t first = OBJECTS_PER_PAGE * page - 1;
  // Starts right after the image bytes, which endPass has already added to offset.
  if (!put(f, "\nendstream\nendobj\n")) return false;
  markObject(f, first + 4);
  // The length object (5p+3) is written before the contents object (5p+2); offsets are marked by
  // number, so order in the file does not matter.
  if (!put(f, "%lld 0 obj\n%lld\nendobj\n", static_cast<long long>(first + 4),
           static_cast<long long>(imageBytes + 1)))
    return false;
  char sx[64], sy[64];
  // The image scale in user space, e.g. 72/600*4961, printed with six decimals whatever the
  // locale.
  ES_PDF_FormatFixed(
      sx, sizeof(sx),
      (static_cast<float>(ES_PDF_UNITS_PER_INCH) / static_cast<float>(f->xResolution)) *
          static_cast<float>(f->pass.width));
  ES_PDF_FormatFixed(
      sy, sizeof(sy),
      (static_cast<float>(ES_PDF_UNITS_PER_INCH) / static_cast<float>(f->yResolution)) *
          static_cast<float>(f->pass.height));
  char painting[256];
  // The contents stream scales the unit image to the page size and paints it; its length n goes
  // into the stream's dictionary.
  const int n =
      std::snprintf(painting, sizeof(painting), "q\n%s 0 0 %s 0 0 cm\n/Im1 Do\nQ\n", sx, sy);
  if (n < 0 || n >= static_cast<int>(sizeof(painting))) return false;
  markObject(f, first + 3);
  if (!put(f, "%lld 0 obj\n<< /Length %d >> \nstream\n", static_cast<long long>(first + 3), n))
    return false;
  if (!putBytes(f, painting, n)) return false;
  if (!put(f, "endstream\nendobj\n")) return false;
  return flushText(f);
}

bool writeJobEnd(ES_EdgeSinkPDF* f) {
  const int64_t pages = f->pages;
  // The object count follows from the page count alone, as every object of each counted page was
  // marked.
  const int64_t objects = OBJECTS_PER_PAGE * pages + OBJECTS_BEFORE_PAGES;
  markObject(f, 3);
  if (!put(f, "%d 0 obj\n<< \n/Type /Pages \n/Kids [ ", 3)) return false;
  for (int64_t p = 1; p <= pages; ++p)
    if (!put(f, "%lld 0 R ", static_cast<long long>(OBJECTS_PER_PAGE * p - 1))) return false;
  if (!put(f, "] \n/Count %lld \n>> \nendobj\n", static_cast<long long>(pages))) return false;
  // The cross-reference table's offset is taken before its text, for startxref.
  const int64_t xref = here(f);
  // Entry 0 is the free head with generation 65535; each entry is a ten-digit offset and a
  // five-digit generation, zero-padded by the precision.
  if (!put(f, "xref\n0 %lld \n%.10d %.5d f \n", static_cast<long long>(objects + 1), 0, 65535))
    return false;
  for (int64_t i = 0; i < objects; ++i)
    if (!put(f, "%.10lld %.5d n \n", static_cast<long long>(f->offsets[i]), 0)) return false;
  if (!put(f, "trailer\n<< \n/Size %lld \n/Root 1 0 R \n>> \nstartxref\n%lld\n%%%%EOF\n",
           static_cast<long long>(objects + 1), static_cast<long long>(xref)))
    return false;
  return flushText(f);
}

int32_t startJob(ES_Formatter* formatter, int32_t*, int32_t) {
  ES_EdgeSinkPDF* f = self(formatter);
  // Only the counters and the text buffer are reset; the offset table and its capacity stay for
  // the next job.
  f->pages = 0;
  f->offset = 0;
  f->headerOut = 0;
  f->broken = 0;
  f->inPass = 0;
  f->textLength = 0;
  return 0;
}

int32_t endJob(ES_Formatter* formatter, int32_t) {
  ES_EdgeSinkPDF* f = self(formatter);
  // A broken document gets no page tree or trailer and answers 1; a job with no page writes
  // nothing at all.
  if (f->broken != 0) return 1;
  if (f->pages <= 0) return 0;
  if (!writeJobEnd(f) || f->stream->ops.Flush(f->stream) != 0) {
    // A failed end also marks the document broken, so a repeated end answers 1.
    f->broken = 1;
    return 1;
  }
  return 0;
}

// Whether the renderer's lines can be rearranged into the chosen format: the map
// names a source byte for every component, and the byte counts are a pair the
// rearrangement handles.
bool mapUsable(const ES_EdgeSinkPDF* f) {
  const int32_t source = f->pass.format.bytesPerPixel;
  const int32_t target = f->pass.chosen.bytesPerPixel;
  for (int32_t i = 0; i < target; ++i)
    if (f->map[i] < 0 || f->map[i] >= source) return false;
  // A one-byte target needs a one-byte source; otherwise the source may have more bytes than the
  // target, e.g. 4 to 3, but never fewer.
  if (target == 1) return source == 1;
  return source >= target;
}

int32_t beginPass(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                  int32_t height, const ES_PixelFormat* pixelFormat, const int32_t*,
                  const int32_t* outputHandles, int32_t) {
  ES_EdgeSinkPDF* f = self(formatter);
  if (!ES_FormatterPage_Require(&f->page, f->services, MODULE, LINE_NO_PAGE)) return -1;
  // A pass left open had bytes out already.
  if (f->inPass != 0) f->broken = 1;
  // Once broken, every later pass is refused, so a damaged document takes no further page.
  if (f->broken != 0 || width < 1 || height < 1 ||
      ES_FormatterPass_Choose(&f->pass, &f->page, width, height, pixelFormat) != 0)
    return -1;
  f->lines = 0;
  // Set only for the chosen type 0 and handed to the reorder in putLine.
  f->gray = f->pass.chosen.type == 0 ? 1 : 0;
  const int64_t components = f->pass.chosen.bytesPerPixel;
  // The renderer's lines must fit the pool's, and be rearrangeable into the chosen format.
  if (ES_LinePool_Fits(f->pool, width, pixelFormat->bytesPerPixel) == 0 ||
      ES_PixelFormat_GetComponentMap(&f->pass.format, &f->pass.chosen, f->map) != 0 ||
      !mapUsable(f))
    return -1;
  // The page's objects and image must keep every offset within ten digits.
  const int64_t rowBytes = (static_cast<int64_t>(width) * components * f->page.bits + 7) / 8;
  const int64_t page = f->pages + 1;
  // With 8-bit CMYK 4961 wide a row is (4961*4*8+7)/8 = 19844 bytes; the limit is checked before
  // any byte leaves, so a refusal leaves the document whole.
  if (here(f) + PAGE_TEXT_ROOM + rowBytes * height > LARGEST_OFFSET) return -1;
  // Room for this page's five objects plus the three that precede all pages.
  if (!reserveOffsets(f, OBJECTS_PER_PAGE * page + OBJECTS_BEFORE_PAGES)) return -1;
  const int32_t opened = ES_EdgeSink_OpenStream(f->stream, buffer, size, outputHandles);
  if (opened != 0) return opened;
  const int32_t begun = f->chain->ops.BeginPass(f->chain, width, height, &f->pass.chosen);
  if (begun != 0) return begun;
  // From here lines are taken, and a beginPass arriving before endPass marks the document broken.
  f->inPass = 1;
  // From here on bytes leave: a failure breaks the document.
  if ((f->headerOut == 0 && !writeDocumentHeader(f)) || !writePageHead(f, page)) {
    f->broken = 1;
    return -1;
  }
  // The header counts as out only once the page head went out too.
  f->headerOut = 1;
  return 0;
}

int32_t endPass(ES_Formatter* formatter) {
  ES_EdgeSinkPDF* f = self(formatter);
  if (f->inPass == 0) return -1;
  f->inPass = 0;
  // An image with more or fewer rows than the height would not match the page, so the document is
  // broken.
  if (f->lines != f->pass.height) {
    f->broken = 1;
    return -1;
  }
  // The chain's result is the image's byte count, written straight to the stream, so it joins
  // offset only after a successful flush.
  const int64_t bytes = f->chain->ops.EndPass(f->chain);
  if (bytes < 0 || f->stream->ops.Flush(f->stream) != 0) {
    f->broken = 1;
    return -1;
  }
  f->offset += bytes;
  const int64_t page = f->pages + 1;
  if (!writePageTail(f, page, bytes)) {
    f->broken = 1;
    return -1;
  }
  const int32_t sent = f->stream->ops.Send(f->stream);
  if (sent != 0) {
    f->broken = 1;
    return sent;
  }
  // A page counts only after its send succeeds; writeJobEnd lists exactly the counted pages.
  f->pages = page;
  return 0;
}

int32_t putLine(ES_Formatter* formatter, ES_SpanLine* line) {
  ES_EdgeSinkPDF* f = self(formatter);
  // A null line answers 1 with nothing to return; 1 also means a refused line went back to the
  // pool, 2 that the chain refused it, 0 that it was counted.
  if (line == nullptr) return 1;
  if (f->inPass == 0) {
    // Outside a pass the line goes back to the pool.
    ES_LinePool_PutLine(f->pool, line);
    return 1;
  }
  // A line lost leaves the page's image short: the document cannot be finished.
  if (ES_SpanLine_Reorder(line, f->pass.format.bytesPerPixel, f->pass.chosen.bytesPerPixel, f->map,
                          f->gray) != 0) {
    ES_LinePool_PutLine(f->pool, line);
    f->broken = 1;
    return 1;
  }
  // A chain refusal breaks the document; the line is not handed to the pool here.
  if (f->chain->ops.PutLine(f->chain, line) < 0) {
    f->broken = 1;
    return 2;
  }
  // Counted lines must reach the pass height before endPass accepts the page.
  ++f->lines;
  return 0;
}

// The offset table, then chain, stream and record.
int32_t destroy(ES_Formatter* formatter) {
  ES_EdgeSinkPDF* f = self(formatter);
  // The offset table goes first, as the shared destroy frees the record that holds its pointer.
  if (f->offsets != nullptr) SIF_Services_Free(f->services, f->offsets);
  f->offsets = nullptr;
  return ES_Formatter_Destroy<ES_EdgeSinkPDF, &ES_EdgeSinkPDF::chain>(formatter);
}

// Slots taken from the operations formatters share.
constexpr auto startPage = ES_Formatter_StartPage<ES_EdgeSinkPDF, &ES_EdgeSinkPDF::chain>;
constexpr auto endPage = ES_Formatter_EndPage<ES_EdgeSinkPDF, &ES_EdgeSinkPDF::chain>;
constexpr auto getLine = ES_Formatter_ChainLine<ES_EdgeSinkPDF, &ES_EdgeSinkPDF::chain>;

}  // namespace

int32_t ES_PDF_FormatFixed(char* out, int32_t size, float value) {
  if (out == nullptr || size < 1) return 0;
  // Writes at most size - 1 characters, leaving room for the ending zero, with six decimals in
  // fixed notation.
  const auto [end, error] =
      std::to_chars(out, out + size - 1, static_cast<double>(value), std::chars_format::fixed, 6);
  if (error != std::errc()) {
    // A buffer too small for the text gives an empty text and 0.
    out[0] = '\0';
    return 0;
  }
  *end = '\0';
  return static_cast<int32_t>(end - out);
}

ES_Formatter* ES_EdgeSinkPDF_Create(const ES_SinkSpec* spec, ES_LinePool* pool, int32_t,
                                    ES_WriteCallback callback, int32_t xResolution,
                                    int32_t yResolution, SIF_Services* services) {
  // Resolutions below 1 are refused, because they divide the media box and the image scale.
  if (spec == nullptr || pool == nullptr || xResolution < 1 || yResolution < 1) return nullptr;
  int32_t refused = checkSpec(spec);
  ES_SinkSpec copy = *spec;
  // Formats are laid out again only on a copy, and only after checkSpec passed; descriptor 1 is
  // tried before descriptor 0.
  if (refused == 0 && !ES_PixelFormat_Relayout(&copy.descriptor1.pixelFormat, PDF_LAYOUTS))
    refused = LINE_REWRITE_1;
  if (refused == 0 && !ES_PixelFormat_Relayout(&copy.descriptor0.pixelFormat, PDF_LAYOUTS))
    refused = LINE_REWRITE_0;
  if (ES_EdgeSink_Refused(services, MODULE, refused, LINE_CREATE_REFUSED)) return nullptr;
  const bool oneBit = copy.descriptor1.bitsPerComponent == 1;
  // 1-bit pages need error diffusion in the first filter slot and separation-to-contone in the
  // second.
  if (oneBit && (copy.filterIds[0] != ES_FILTER_ERRORDIFFUSION ||
                 copy.filterIds[1] != ES_FILTER_SEP2CONTONE)) {
    ES_ReportFatalError(services, MODULE, LINE_SCREEN);
    ES_ReportMessage(services, "Set screen filter!!\n");
    return nullptr;
  }
  // 8-bit pages run with an empty filter list, straight to the encoder.
  if (!oneBit)
    for (int32_t i = 0; i < ES_SPEC_FILTERS; ++i) copy.filterIds[i] = 0;
  auto* f = static_cast<ES_EdgeSinkPDF*>(ES_EdgeSink_NewRecord(services, sizeof(ES_EdgeSinkPDF)));
  if (f == nullptr) return nullptr;
  f->spec = copy;
  f->services = services;
  f->pool = pool;
  f->xResolution = xResolution;
  f->yResolution = yResolution;
  ES_FormatterPage_Release(&f->page);
  // The null encoder holds no line, so the window is the pass buffer given to Open.
  const int64_t held = ES_Encoder_GetLinesHeld(&f->spec);
  // A negative count of held lines is taken as 0.
  const int64_t size = (held > 0 ? held : 0) * ES_EdgeSink_PoolLineBytes(pool);
  f->stream = ES_Stream_Create(ES_STREAM_DIRECT, size, 1, callback, services);
  if (f->stream == nullptr) {
    ES_ReportFatalError(services, MODULE, LINE_STREAM);
    SIF_Services_Free(services, f);
    return nullptr;
  }
  // Filter data of the screening pair: 1 for the diffusion, 4 for the join.
  int32_t filterData[ES_SPEC_FILTERS] = {};
  // Only the screening pair gets data; every other entry stays 0.
  if (oneBit) {
    filterData[0] = 1;
    filterData[1] = 4;
  }
  const ES_PageDescriptor& d1 = f->spec.descriptor1;
  const ES_PageDescriptor& d0 = f->spec.descriptor0;
  // 1-bit pages travel as chunky lines and 8-bit pages as span lines, with tag mode 0 for both
  // descriptors.
  f->chain = ES_Filter_CreateChain(
      f->spec.filterIds, f->spec.filterParameters, filterData, f->spec.codecId,
      f->spec.codecParameter, oneBit ? ES_LINE_CHUNKY : ES_LINE_SPAN, d1.bitsPerComponent, 0,
      &d1.pixelFormat, d0.bitsPerComponent, 0, &d0.pixelFormat, pool, f->stream, nullptr, services);
  if (f->chain == nullptr) {
    ES_EdgeSink_DestroyParts(services, f, nullptr, f->stream);
    return nullptr;
  }
  ES_EdgeSinkPDF_Attach(&f->base);
  return &f->base;
}

void ES_EdgeSinkPDF_Attach(ES_Formatter* formatter) {
  ES_EdgeSinkPDF* f = self(formatter);
  // All nine slots: this file's job, pass, line and destroy operations plus the shared page and
  // line-fetch ones.
  f->base.ops = {startJob, endJob,  startPage, endPage, beginPass,
                 endPass,  getLine, putLine,   destroy};
  ES_Filter_AttachChain(f->chain, &f->spec);
  ES_Stream_Attach(f->stream, ES_STREAM_DIRECT);
}
