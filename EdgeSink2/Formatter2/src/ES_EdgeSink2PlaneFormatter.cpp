/*
 * Runs a second-generation codec for one formatter and turns each page pass into a set of plane
 * files that begin with a page header. ES_PlaneFormatter_Create checks the sink spec against the
 * kind, builds the codec over the plane write set and installs the pf* operations in the record's
 * ops table. StartPage must come before BeginPass, because BeginPass fails without the descriptor
 * StartPage chose. BeginPass names the plane files, opens the codec pass and writes the header;
 * EndPass closes the pass, reopens the files through the read set to report their sizes, and hands
 * them to the page output. The passOpen flag, shared by BeginPass, EndPass, EndPage and
 * endCodecPass, keeps the codec pass from being ended twice.
 */
#include "EdgeSink2/Formatter2/src/ES_EdgeSink2PlaneFormatter.h"

#include <cstring>

#include "EdgeSink/src/ES_Codec2.h"
#include "EdgeSink/src/ES_ReportMessage.h"
#include "EdgeSink2/src/ES_PageOutput.h"
#include "EdgeSink2/src/ES_PlaneSet.h"
#include "services/SIF_Services.h"

namespace {

// These values go in the line argument of ES_ReportFatalError, so each refusal can be told apart
// in the reports; checkSpec returns one of them for each check it makes.
constexpr int32_t LINE_CREATE = 187;
constexpr int32_t LINE_CODEC = 282;
constexpr int32_t LINE_BITS1 = 287;
constexpr int32_t LINE_BITS0 = 291;
constexpr int32_t LINE_TAG1 = 297;
constexpr int32_t LINE_TAG0 = 303;
constexpr int32_t LINE_TYPE0 = 312;
constexpr int32_t LINE_TYPE1 = 320;
constexpr int32_t LINE_NO_DESCRIPTOR = 380;

using Formatter = ES_PlaneFormatter;

// This cast holds because base is the first member of ES_PlaneFormatter, so the ES_Formatter
// pointer that Create hands out is the address of the whole record.
Formatter* of(ES_Formatter* f) { return reinterpret_cast<Formatter*>(f); }

// BeginPass gives these extensions to the page output as names word 1 when the layout is the
// symbol layout.
const char* const SYMBOL_EXTENSIONS[] = {"i", "0", "1", "2", "3"};
const char* const SUFFIX_K[] = {"_k"};
const char* const SUFFIX_GRAY[] = {"_gray"};
const char* const SUFFIX_RGB[] = {"_RGB"};
const char* const SUFFIX_BGR[] = {"_BGR"};
// A row is chosen by the pixel format's order value, so order 2 names the four planes _k, _y, _m
// and _c.
const char* const SUFFIX_CMYK[4][4] = {{"_c", "_m", "_y", "_k"},
                                       {"_y", "_m", "_c", "_k"},
                                       {"_k", "_y", "_m", "_c"},
                                       {"_k", "_c", "_m", "_y"}};

// The suffixes of the planes of a layout-4 page, or NULL when the format has
// none.
const char* const* planeSuffixes(int32_t type, int32_t order) {
  switch (type) {
    case 0: return SUFFIX_K;
    case 1: return SUFFIX_GRAY;
    case 2:
    // Types 2 and 3 share the RGB/BGR choice. Any order other than 0 or 1 gives NULL, and
    // BeginPass then returns 1 before the codec pass opens.
    case 3: return order == 0 ? SUFFIX_RGB : order == 1 ? SUFFIX_BGR : nullptr;
    // The range check keeps the row index inside SUFFIX_CMYK.
    case 4: return order >= 0 && order <= 3 ? SUFFIX_CMYK[order] : nullptr;
    default: return nullptr;
  }
}

// Only low bytes 0, 8 and 255 can pass, whatever the kind's tagCodable would allow.
bool tagListed(int32_t tagBits) { return tagBits == 0 || tagBits == 8 || tagBits == 255; }

// The first failing check of the spec (its line), or 0.
int32_t checkSpec(const ES_PlaneFormatterKind* kind, const ES_SinkSpec* spec) {
  // Only the low byte of each tag-mode word is checked here; StartPage reads the top byte
  // separately as tagTop.
  const int32_t tag1 = spec->descriptor1.tagMode & 0xFF;
  const int32_t tag0 = spec->descriptor0.tagMode & 0xFF;
  const int32_t type1 = spec->descriptor1.pixelFormat.type;
  const int32_t type0 = spec->descriptor0.pixelFormat.type;
  // The checks run in a fixed order and the first failure wins, so a spec with both the wrong
  // codec and the wrong bit depth reports LINE_CODEC.
  if (spec->codecId != kind->codecId) return LINE_CODEC;
  if (spec->descriptor1.bitsPerComponent != 8) return LINE_BITS1;
  if (spec->descriptor0.bitsPerComponent != 8) return LINE_BITS0;
  if (!tagListed(tag1) || !kind->tagCodable(tag1)) return LINE_TAG1;
  if (!tagListed(tag0) || !kind->tagCodable(tag0)) return LINE_TAG0;
  // Types 0 to 4 are the cases that planeSuffixes and planeComponents handle.
  if (type0 < 0 || type0 > 4) return LINE_TYPE0;
  if (type1 < 0 || type1 > 4) return LINE_TYPE1;
  return 0;
}

// Gives up the codec's open pass (its lines go back, its planes close).
void endCodecPass(Formatter* f) {
  // Calling this with no pass open, or a second time, does nothing.
  if (f->passOpen == 0) return;
  // The flag is cleared before the codec call, so the pass counts as closed even if the PutLine
  // fails.
  f->passOpen = 0;
  f->codec->ops.PutLine(f->codec, nullptr);
}

int32_t pfStartJob(ES_Formatter* formatter, int32_t*, int32_t) {
  // Counts pages from zero for each job; EndPass reports pageCounter - 1, so the first pass of the
  // job is reported as page 0.
  of(formatter)->pageCounter = 0;
  return 0;
}

int32_t pfEndJob(ES_Formatter*, int32_t) { return 0; }

int32_t pfStartPage(ES_Formatter* formatter, int32_t flag, const void* pageRecord) {
  Formatter* f = of(formatter);
  // A non-zero flag selects descriptor 1 and parameters[0], and zero selects descriptor 0 and
  // parameters[1]. This is the pairing in which Create hands them to ES_Codec2_Create.
  const ES_PageDescriptor& d = flag != 0 ? f->spec.descriptor1 : f->spec.descriptor0;
  f->flag = flag;
  f->bits = d.bitsPerComponent;
  f->tagBits = d.tagMode & 0xFF;
  // tagTop is the top byte of the tag-mode word. For example, 0x08000008 gives tagBits 8 and
  // tagTop 8.
  f->tagTop = static_cast<int32_t>((static_cast<uint32_t>(d.tagMode) >> 24) & 0xFF);
  // This points into the record's own copy of the spec, so it stays valid while the page lasts;
  // BeginPass treats NULL as no page begun.
  f->pixelFormat = &d.pixelFormat;
  f->parameter = &f->parameters[flag != 0 ? 0 : 1];
  return f->codec->ops.SelectDescriptor(f->codec, flag, pageRecord);
}

int32_t pfEndPage(ES_Formatter* formatter, int32_t reserved) {
  Formatter* f = of(formatter);
  // Ends any codec pass that EndPass did not close before the descriptor is released.
  endCodecPass(f);
  f->pixelFormat = nullptr;
  f->parameter = nullptr;
  f->bits = ES_DESCRIPTOR_NONE;
  return f->codec->ops.ReleaseDescriptor(f->codec, reserved);
}

// The colour components (and tag plane) each plane file of the pass holds:
// 0 for the symbol-separation layout, whose files hold symbols or one
// component each; -1 when the format has no plane files of the layout.
int32_t planeComponents(const ES_PlaneHeaderRequest& r) {
  // A non-zero tag mode adds one tag component, except in the CMYK pixel case.
  const int32_t tag = r.tagBits != 0 ? 1 : 0;
  switch (r.layout) {
    case ES_CODEC2_LAYOUT_PIXEL:
      // For example, pixel layout with type 2 and tagBits 8 gives 4 components, while type 4 gives
      // 4 with or without a tag.
      if (r.type == 0 || r.type == 1) return 1 + tag;
      if (r.type == 2 || r.type == 3) return 3 + tag;
      return r.type == 4 ? 4 : -1;
    case ES_CODEC2_LAYOUT_PLANE:
      // In the plane layout each file holds one component, plus the tag. Types 2, 3 and above 4
      // have no files in this layout.
      return r.type == 2 || r.type == 3 || r.type > 4 ? -1 : 1 + tag;
    case ES_CODEC2_LAYOUT_SYMBOL:
      return r.type == 2 || r.type == 3 || r.type > 4 ? -1 : 0;
    default:
      return -1;
  }
}

// Writes the page header of the pass: 0, 1 for a format without one, -1 when
// the write fails.
int32_t writeHeader(Formatter* f) {
  // The request is built from the width, height, type and tag bits that BeginPass and StartPage
  // stored for the current pass.
  const ES_PlaneHeaderRequest request{f->parameter->layout, f->type, f->tagBits, f->width,
                                      f->height};
  const int32_t components = planeComponents(request);
  // 1 here means the format has no plane files of this layout; BeginPass then ends the codec pass
  // and returns 1.
  if (components < 0) return 1;
  uint8_t header[ES_PLANE_HEADER_BYTES] = {};
  bool firstPlaneOnly = false;
  // When the kind reports no header, nothing is written and the result is 0.
  if (f->kind->header(request, components, header, &firstPlaneOnly) == ES_PLANE_NO_HEADER)
    return 0;
  ES_PlaneSet* planes = f->planeWriteSet;
  // firstPlaneOnly, set by the kind, decides between writing the 16 bytes to plane 0 only and
  // writing them to every active plane.
  const int32_t written =
      firstPlaneOnly ? planes->ops.TransferOne(planes, 0, header, ES_PLANE_HEADER_BYTES)
                     : planes->ops.TransferAll(planes, header, ES_PLANE_HEADER_BYTES);
  // Any non-zero transfer result becomes -1.
  return written == 0 ? 0 : -1;
}

int32_t pfBeginPass(ES_Formatter* formatter, uint8_t*, int64_t, int32_t width, int32_t height,
                    const ES_PixelFormat* pixelFormat, const int32_t*, const int32_t*, int32_t) {
  Formatter* f = of(formatter);
  endCodecPass(f);
  // The caller's format is copied into the record, so the codec is given a pointer to the
  // formatter's own copy.
  if (pixelFormat != nullptr) f->renderFormat = *pixelFormat;
  // The counter is incremented before the checks, so a refused pass still moves the page number
  // on.
  ++f->pageCounter;
  f->width = width;
  f->height = height;
  // Both are needed: the page descriptor comes from StartPage, and the render format is the one
  // the caller passes.
  if (f->pixelFormat == nullptr || pixelFormat == nullptr) {
    ES_ReportFatalError(f->services, f->kind->module, LINE_NO_DESCRIPTOR);
    return -1;
  }
  f->type = f->pixelFormat->type;
  f->bytesPerPixel = f->pixelFormat->bytesPerPixel;
  f->fourthByte = f->pixelFormat->fourthByte;
  f->order = f->pixelFormat->order;
  // The product is widened to 64 bits before multiplying; for example, width 10000 at 4 bytes per
  // pixel gives 40000.
  f->lineBytes = static_cast<int64_t>(width) * f->bytesPerPixel;

  // names is zero-filled, so any word a layout leaves unset stays NULL.
  ES_PageOutputArgs names{};
  switch (f->parameter->layout) {
    case ES_CODEC2_LAYOUT_PIXEL:
      names.word[1].pointer = f->kind->pixelExtensions;
      break;
    case ES_CODEC2_LAYOUT_PLANE: {
      const char* const* suffixes = planeSuffixes(f->type, f->order);
      // Returns 1 with no codec pass open, because the pass has not begun yet.
      if (suffixes == nullptr) return 1;
      names.word[0].pointer = suffixes;
      names.word[1].pointer = f->kind->planeExtensions;
      break;
    }
    case ES_CODEC2_LAYOUT_SYMBOL:
      names.word[1].pointer = SYMBOL_EXTENSIONS;
      break;
    default:
      return 1;
  }
  // The plane names are set before the codec pass begins; a non-zero result from the page output
  // is returned as it is.
  const int32_t named = f->pageOutput->ops.Option(f->pageOutput, ES_PAGEOUTPUT_SET_NAMES, &names);
  if (named != 0) return named;
  const int32_t begun = f->codec->ops.BeginPass(f->codec, width, height, &f->renderFormat);
  if (begun != 0) return begun;
  // passOpen is set only after the codec's BeginPass succeeds, so a failure before this point
  // leaves nothing for EndPass or EndPage to end.
  f->passOpen = 1;
  const int32_t header = writeHeader(f);
  // Both a format without plane files (1) and a failed header write (-1) end the codec pass, so a
  // non-zero result never leaves a pass open.
  if (header != 0) endCodecPass(f);
  return header;
}

int32_t pfEndPass(ES_Formatter* formatter) {
  Formatter* f = of(formatter);
  // EndPass without an open pass gives -1 and leaves the codec alone.
  if (f->passOpen == 0) return -1;
  f->passOpen = 0;
  // A negative count from the codec means failure; a non-negative count is not otherwise used.
  const int64_t coded = f->codec->ops.EndPass(f->codec);
  if (coded < 0) return -1;
  ES_PlaneSet* reads = f->planeReadSet;
  // The read set is given as many active streams as the write set has, so every file the codec
  // wrote is read back.
  const int32_t n = f->planeWriteSet->ops.Active(f->planeWriteSet);
  if (reads->ops.SetActive(reads, n) != 0) return -1;
  if (reads->ops.OpenAll(reads) != 0) {
    // Close what did open.
    for (int32_t i = 0; i < n; ++i) {
      ES_PlaneStream* s = reads->ops.Get(reads, i);
      if (s != nullptr) s->ops.Close(s);
    }
    return -1;
  }
  for (int32_t i = 0; i < n; ++i) {
    ES_PlaneStream* s = reads->ops.Get(reads, i);
    // An index with no stream is reported as 0 bytes.
    const long long size = s != nullptr ? static_cast<long long>(s->ops.Size(s)) : 0;
    // The page number is zero-based, and i is the plane index within the set.
    ES_ReportMessage(f->services, f->kind->sizeMessage, f->pageCounter - 1, i, size);
  }
  // The read streams are closed before the set is handed to the page output.
  reads->ops.CloseAll(reads);
  ES_PageOutput* out = f->pageOutput;
  // The three steps run in order and stop at the first non-zero result, so NextPage runs only
  // after the planes have been output.
  if (out->ops.Reserved(out) != 0 || out->ops.OutputPlanes(out, reads) != 0 ||
      out->ops.NextPage(out) != 0)
    return -1;
  return 0;
}

ES_SpanLine* pfGetLine(ES_Formatter* formatter) {
  Formatter* f = of(formatter);
  return f->codec->ops.GetLine(f->codec);
}

int32_t pfPutLine(ES_Formatter* formatter, ES_SpanLine* line) {
  Formatter* f = of(formatter);
  // Only a negative codec result counts as failure, and it is reported as 1.
  return f->codec->ops.PutLine(f->codec, line) < 0 ? 1 : 0;
}

int32_t pfDestroy(ES_Formatter* formatter) {
  Formatter* f = of(formatter);
  // If the codec refuses to be destroyed, 1 is returned and the record is not freed.
  if (f->codec->ops.Destroy(f->codec) != 0) return 1;
  SIF_Services_Free(f->services, f);
  return 0;
}

}  // namespace

ES_Formatter* ES_PlaneFormatter_Create(const ES_PlaneFormatterKind* kind, const ES_SinkSpec* spec,
                                       ES_LinePool* pool, const ES_Codec2Parameter* parameters,
                                       ES_PlaneSet* planeWriteSet, ES_PlaneSet* planeReadSet,
                                       ES_PageOutput* pageOutput, const ES_TagTable* tagTable,
                                       const ES_TagTable* inverseTagTable, SIF_Services* services) {
  // A NULL spec is refused as though its codec id did not match.
  const int32_t refused = spec == nullptr ? LINE_CODEC : checkSpec(kind, spec);
  // A refused spec is reported twice: first at the failing check's line, then at LINE_CREATE.
  if (refused != 0) ES_ReportFatalError(services, kind->module, refused);
  if (refused != 0 || parameters == nullptr || planeWriteSet == nullptr ||
      planeReadSet == nullptr || pageOutput == nullptr) {
    ES_ReportFatalError(services, kind->module, LINE_CREATE);
    return nullptr;
  }
  auto* f = static_cast<Formatter*>(SIF_Services_Alloc(services, sizeof(Formatter)));
  // An allocation failure returns NULL without a report.
  if (f == nullptr) return nullptr;
  // Zero-filling starts pageCounter and passOpen at 0 and the page pointers at NULL.
  std::memset(static_cast<void*>(f), 0, sizeof(Formatter));
  f->kind = kind;
  f->services = services;
  f->planeWriteSet = planeWriteSet;
  f->planeReadSet = planeReadSet;
  f->pageOutput = pageOutput;
  f->pool = pool;
  // The spec is copied, so the descriptor and pixel-format pointers given to the codec stay valid
  // for the record's whole life.
  f->spec = *spec;
  f->parameters[0] = parameters[0];
  f->parameters[1] = parameters[1];
  // The planes are named by the layout the codec codes.
  if (spec->codecParameter != 0) {
    // A non-zero codec parameter replaces the layout in both records; zero keeps the layouts the
    // caller gave.
    f->parameters[0].layout = spec->codecParameter;
    f->parameters[1].layout = spec->codecParameter;
  }
  f->bits = ES_DESCRIPTOR_NONE;
  const ES_PageDescriptor& d1 = f->spec.descriptor1;
  const ES_PageDescriptor& d0 = f->spec.descriptor0;
  // Descriptor 1 is passed with parameters[0] and descriptor 0 with parameters[1], all taken from
  // the record's own copies.
  f->codec = ES_Codec2_Create(kind->codecId, spec->codecParameter, ES_LINE_SPAN,
                              d1.bitsPerComponent, d1.tagMode, &d1.pixelFormat, &f->parameters[0],
                              d0.bitsPerComponent, d0.tagMode, &d0.pixelFormat, &f->parameters[1],
                              pool, planeWriteSet, nullptr, tagTable, inverseTagTable, services);
  if (f->codec == nullptr) {
    // If the codec cannot be made, the record is freed and NULL is returned; no pool reference is
    // released here.
    SIF_Services_Free(services, f);
    return nullptr;
  }
  ES_FormatterOps& ops = f->base.ops;
  ops.StartJob = pfStartJob;
  ops.EndJob = pfEndJob;
  ops.StartPage = pfStartPage;
  ops.EndPage = pfEndPage;
  ops.BeginPass = pfBeginPass;
  ops.EndPass = pfEndPass;
  ops.GetLine = pfGetLine;
  ops.PutLine = pfPutLine;
  ops.Destroy = pfDestroy;
  // The codec is attached to the record's spec copy only after all the operations are installed.
  ES_Codec2_Attach(f->codec, &f->spec);
  return &f->base;
}
