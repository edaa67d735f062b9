#include "doubles/IMGT_CommandChain.h"

#include <cstdio>
#include <cstring>

namespace {

IMGT_CommandChain* gChain = nullptr;

// Stand-ins for the objects the chain makes; only their addresses matter.
struct FakeObject {
  int tag;
};
FakeObject gProcessor{1};
FakeObject gPage{2};
FakeObject gInterface{3};

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

std::string fmt(int32_t v) { return std::to_string(v); }
std::string fmt(uint8_t v) { return std::to_string(v); }
std::string fmt(uint16_t v) { return std::to_string(v); }
std::string fmt(float v) { return number(v); }
std::string fmt(const void* p) { return gChain->nameOf(p); }
std::string fmt(const IMG_FloatPoint* p) {
  if (p == nullptr) return "0";
  return "(" + number(p->x) + "," + number(p->y) + ")";
}
std::string fmt(const IMG_Matrix* m) {
  return "[" + number(m->a) + " " + number(m->b) + " " + number(m->c) + " " + number(m->d) + " " +
         number(m->tx) + " " + number(m->ty) + "]";
}
std::string hex(const void* record, size_t size) {
  std::string text;
  const auto* bytes = static_cast<const uint8_t*>(record);
  for (size_t i = 0; i < size; ++i) {
    char b[4];
    std::snprintf(b, sizeof(b), "%02x", bytes[i]);
    text += b;
  }
  return text;
}
std::string fmt(const IMG_SolidColorRecord* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_HatchPatternRecord* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_MaskPatternRecord* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_RasterPatternRecord* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_ImageMaskParameter* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_ImageParameter* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_LogFontRecord* r) { return hex(r, sizeof(*r)); }
std::string fmt(IMG_CodeFontPosition* p) { return "(" + number(p->x) + "," + number(p->y) + ")"; }
std::string fmt(const IMG_CodeFontRequest* r) {
  return "{" + fmt(r->pitchMode) + "," + fmt(r->pitchLength) + "," + fmt(r->pitchData) + "," +
         fmt(r->codeSize) + "," + fmt(r->codePtr) + "," + fmt(r->value1) + "," + fmt(r->value2) +
         "," + fmt(r->bkTransparency) + "," + hex(r->bkColor, 3) + "}";
}
std::string fmt(const IMG_CodeFontAdvance* a) {
  return "[" + number(a->values[0]) + " " + number(a->values[1]) + " " + number(a->values[2]) +
         " " + number(a->values[3]) + "]";
}
std::string fmt(const IMG_DataFontRecord* r) {
  return "{" + number(r->x) + "," + number(r->y) + "," + fmt(r->value) + "," + fmt(r->dataPtr) +
         "}";
}

int32_t resultOf(const std::string& name) {
  auto it = gChain->results.find(name);
  return it == gChain->results.end() ? 0 : it->second;
}

template <class... A>
int32_t note(const char* name, A... args) {
  std::string line = std::string(name) + "(";
  bool first = true;
  ((line += first ? "" : ",", line += fmt(args), first = false), ...);
  line += ")";
  gChain->calls.push_back(line);
  return resultOf(name);
}

// The processor's operations drop the processor argument after checking it.
#define IMGT_OP(Name, ...) [](IMG_CP* p, auto... a) -> int32_t { \
    if (p != reinterpret_cast<IMG_CP*>(&gProcessor)) return -99; \
    return note(#Name, a...);                                    \
  }

}  // namespace

IMGT_CommandChain::IMGT_CommandChain() {
  gChain = this;
  IMG_CommandChainLinks& l = links_;
  l.InterfaceCreate = [](IMG_JobContext* context, int32_t x, int32_t y) {
    gChain->createdContext = context;
    int32_t r = note("InterfaceCreate", x, y);
    return r != 0 ? nullptr : reinterpret_cast<IMG_PageManagerInterface*>(&gInterface);
  };
  l.InterfaceDestroy = [](IMG_PageManagerInterface*) { return note("InterfaceDestroy"); };
  l.InterfaceStartPage = [](IMG_PageManagerInterface*, int32_t w, int32_t h, int32_t flag,
                            const int32_t* pm, int32_t orientation) {
    return note("InterfaceStartPage", w, h, flag, static_cast<const void*>(pm), orientation);
  };
  l.InterfaceEndPage = [](IMG_PageManagerInterface*) { return note("InterfaceEndPage"); };
  l.InterfaceRenderPage = [](IMG_PageManagerInterface*, const int32_t* rnd, RND_CstParameter* c,
                             const int32_t* location) {
    return note("InterfaceRenderPage", static_cast<const void*>(rnd), static_cast<const void*>(c),
                static_cast<const void*>(location));
  };
  l.Create = [](IMG_JobContext* context, IMG_Job* job, int32_t w, int32_t h, int32_t flag) {
    gChain->createdContext = context;
    gChain->createdJob = job;
    if (note("Create", w, h, flag) != 0) return static_cast<IMG_CP*>(nullptr);
    ++gChain->processorsAlive;
    return reinterpret_cast<IMG_CP*>(&gProcessor);
  };
  l.Destroy = [](IMG_CP*) {
    --gChain->processorsAlive;
    return note("Destroy");
  };
  l.ShowPageHook = IMGT_OP(ShowPageHook);
  l.EndPageHook = IMGT_OP(EndPageHook);
  l.GetPage = [](IMG_CP*) {
    return resultOf("GetPage") != 0 ? nullptr : reinterpret_cast<IMG_Page*>(&gPage);
  };
  l.GetPageColorParameter = [](IMG_Page*) { return gChain->pageColour; };
  l.SetColorParameter = [](IMG_CP*, RND_CstParameter* c) {
    return note("SetColorParameter", static_cast<const void*>(c));
  };
  l.SetAxis = IMGT_OP(SetAxis);
  l.SetLineWidth = IMGT_OP(SetLineWidth);
  l.SetMiterLimit = IMGT_OP(SetMiterLimit);
  l.SetLineCap = IMGT_OP(SetLineCap);
  l.SetLineJoin = IMGT_OP(SetLineJoin);
  l.SetLineType = [](IMG_CP*, uint8_t type, float offset, uint16_t count, const float* values) {
    return note("SetLineType", type, offset, count, static_cast<const void*>(values));
  };
  l.AdjustStroke = IMGT_OP(AdjustStroke);
  l.SetFillMode = IMGT_OP(SetFillMode);
  l.SetDrawMode = IMGT_OP(SetDrawMode);
  l.SetRopMode = IMGT_OP(SetRopMode);
  l.SetGraphicMode = IMGT_OP(SetGraphicMode);
  l.SetSolidColor = IMGT_OP(SetSolidColor);
  l.SetHatchPattern = IMGT_OP(SetHatchPattern);
  l.SetMaskPattern = [](IMG_CP*, int32_t s, IMG_MaskPatternRecord* r, const uint8_t* bits) {
    return note("SetMaskPattern", s, r, static_cast<const void*>(bits));
  };
  l.SetRasterPattern = [](IMG_CP*, int32_t s, IMG_RasterPatternRecord* r, const uint8_t* bits) {
    return note("SetRasterPattern", s, r, static_cast<const void*>(bits));
  };
  l.InitClip = IMGT_OP(InitClip);
  l.SetRectangleClip = IMGT_OP(SetRectangleClip);
  l.SetClipRegion = IMGT_OP(SetClipRegion);
  l.ClipPath = IMGT_OP(ClipPath);
  l.OffsetClip = IMGT_OP(OffsetClip);
  l.SaveClip = IMGT_OP(SaveClip);
  l.RestoreClip = IMGT_OP(RestoreClip);
  l.InitPath = IMGT_OP(InitPath);
  l.MovePoint = IMGT_OP(MovePoint);
  l.AddRectanglePath = IMGT_OP(AddRectanglePath);
  l.AddLinePath = [](IMG_CP*, const IMG_FloatPoint* points, uint16_t count) {
    return note("AddLinePath", static_cast<const void*>(points), count);
  };
  l.AddBezierPath = [](IMG_CP*, const IMG_FloatPoint* points, uint16_t count) {
    return note("AddBezierPath", static_cast<const void*>(points), count);
  };
  l.AddRoundRectanglePath = IMGT_OP(AddRoundRectanglePath);
  l.AddEllipsePath = IMGT_OP(AddEllipsePath);
  l.ClosePath = IMGT_OP(ClosePath);
  l.DrawPath = IMGT_OP(DrawPath);
  l.DrawLine = [](IMG_CP*, uint16_t count, const IMG_ShortPoint* points) {
    return note("DrawLine", count, static_cast<const void*>(points));
  };
  l.DrawScanline = [](IMG_CP*, uint16_t count, const IMG_ShortPoint* points,
                      const int16_t* values) {
    return note("DrawScanline", count, static_cast<const void*>(points),
                static_cast<const void*>(values));
  };
  l.DrawRectangle = IMGT_OP(DrawRectangle);
  l.DrawRectangleSet = [](IMG_CP*, uint16_t n, uint16_t b, float y, const uint16_t* lines,
                          const uint16_t* columns, const int32_t* h, const int32_t* x,
                          const int32_t* w) {
    return note("DrawRectangleSet", n, b, y, static_cast<const void*>(lines),
                static_cast<const void*>(columns), static_cast<const void*>(h),
                static_cast<const void*>(x), static_cast<const void*>(w));
  };
  l.DrawEllipse = IMGT_OP(DrawEllipse);
  l.DrawCircle = IMGT_OP(DrawCircle);
  l.DrawBezier = [](IMG_CP*, const IMG_FloatPoint* start, const IMG_FloatPoint* points,
                    uint16_t count) {
    return note("DrawBezier", start, static_cast<const void*>(points), count);
  };
  l.DrawRoundRectangle = IMGT_OP(DrawRoundRectangle);
  l.DrawImageMask = [](IMG_CP*, IMG_ImageMaskParameter* r, const uint8_t* data) {
    return note("DrawImageMask", r, static_cast<const void*>(data));
  };
  l.DrawImage = [](IMG_CP*, IMG_ImageParameter* r, const uint8_t* mask, const uint8_t* palette,
                   const uint8_t* image, const char* file) {
    return note("DrawImage", r, static_cast<const void*>(mask), static_cast<const void*>(palette),
                static_cast<const void*>(image), static_cast<const void*>(file));
  };
  l.DrawFont = [](IMG_CP*, const IMG_FloatPoint* position, const void* glyph) {
    return note("DrawFont", position, glyph);
  };
  l.SetLogFont = [](IMG_CP*, IMG_LogFontRecord* record) {
    int32_t r = note("SetLogFont", record);
    record->result = gChain->logFontResult;
    return r;
  };
  l.DrawCodeFont = IMGT_OP(DrawCodeFont);
  l.DrawDataFont = IMGT_OP(DrawDataFont);
  l.StartFontRegister = IMGT_OP(StartFontRegister);
  l.EndFontRegister = IMGT_OP(EndFontRegister);
  l.GetFontRegister = [](IMG_CP*, void** head, int32_t* count) {
    return note("GetFontRegister", static_cast<const void*>(head),
                static_cast<const void*>(count));
  };
}

IMGT_CommandChain::~IMGT_CommandChain() {
  if (gChain == this) gChain = nullptr;
}

int IMGT_CommandChain::count(const std::string& name) const {
  int n = 0;
  for (const std::string& call : calls)
    if (call.rfind(name + "(", 0) == 0) ++n;
  return n;
}

std::string IMGT_CommandChain::nameOf(const void* pointer) const {
  if (pointer == nullptr) return "0";
  auto it = names_.find(pointer);
  return it == names_.end() ? "?" : it->second;
}

IMG_CommandProcessor* IMGT_CommandChain::processor() const {
  return reinterpret_cast<IMG_CP*>(&gProcessor);
}

IMG_PageManagerInterface* IMGT_CommandChain::pageManagerInterface() const {
  return reinterpret_cast<IMG_PageManagerInterface*>(&gInterface);
}
