/*
 * Fills an IMG_CommandChainLinks table with lambdas that append a call line to the chain in gChain
 * and return the result set for that name in its results map. The constructor sets gChain, so only
 * the most recently built chain records, and the destructor clears it only while it still points
 * at that chain. Arguments become text through the fmt overloads: integers as decimals, floats
 * with %g, points, matrices and font values by their contents, fixed records as hex bytes, and
 * other pointers by the names given through name(). The processor and page-manager interface
 * handed out are static objects known only by their addresses.
 */
#include "doubles/IMGT_CommandChain.h"

#include "doubles/IMGT_CallLine.h"

namespace {

// Every lambda and the pointer fmt read this, so the links may only be called while a chain is
// alive.
IMGT_CommandChain* gChain = nullptr;

// Stand-ins for the objects the chain makes; only their addresses matter.
struct FakeObject {
  int tag;
};
FakeObject gProcessor{1};
FakeObject gPage{2};
FakeObject gInterface{3};

std::string fmt(int32_t v) { return std::to_string(v); }
// uint8_t goes through to_string, so it prints as a number rather than as a character.
std::string fmt(uint8_t v) { return std::to_string(v); }
std::string fmt(uint16_t v) { return std::to_string(v); }
std::string fmt(float v) { return IMGT_Number(v); }
// Pointers by the names the test gave them (points and records below differ).
template <class T>
std::string fmt(const T* p) {
  return gChain->nameOf(p);
}
// An exact non-template overload wins over the pointer template, so a point prints its coordinates
// rather than a name; a null point prints "0", just as nameOf does.
std::string fmt(const IMG_FloatPoint* p) {
  if (p == nullptr) return "0";
  return "(" + IMGT_Number(p->x) + "," + IMGT_Number(p->y) + ")";
}
std::string fmt(const IMG_Matrix* m) {
  return "[" + IMGT_Number(m->a) + " " + IMGT_Number(m->b) + " " + IMGT_Number(m->c) + " " +
         IMGT_Number(m->d) + " " + IMGT_Number(m->tx) + " " + IMGT_Number(m->ty) + "]";
}
// The hex covers the whole object size, so any padding bytes in the record appear in the line as
// well.
std::string fmt(const IMG_SolidColorRecord* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_HatchPatternRecord* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_MaskPatternRecord* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_RasterPatternRecord* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_ImageMaskParameter* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_ImageParameter* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_LogFontRecord* r) { return IMGT_Hex(r, sizeof(*r)); }
std::string fmt(IMG_CodeFontPosition* p) {
  return "(" + IMGT_Number(p->x) + "," + IMGT_Number(p->y) + ")";
}
// Each field goes through the same overloads, so codePtr prints by its given name and bkColor as
// three hex bytes.
std::string fmt(const IMG_CodeFontRequest* r) {
  return "{" + fmt(r->pitchMode) + "," + fmt(r->pitchLength) + "," + fmt(r->pitchData) + "," +
         fmt(r->codeSize) + "," + fmt(r->codePtr) + "," + fmt(r->value1) + "," + fmt(r->value2) +
         "," + fmt(r->bkTransparency) + "," + IMGT_Hex(r->bkColor, 3) + "}";
}
std::string fmt(const IMG_CodeFontAdvance* a) {
  return "[" + IMGT_Number(a->values[0]) + " " + IMGT_Number(a->values[1]) + " " +
         IMGT_Number(a->values[2]) + " " + IMGT_Number(a->values[3]) + "]";
}
std::string fmt(const IMG_DataFontRecord* r) {
  return "{" + IMGT_Number(r->x) + "," + IMGT_Number(r->y) + "," + fmt(r->value) + "," +
         fmt(r->dataPtr) + "}";
}

// A name with no entry answers 0, which every operation here treats as success.
int32_t resultOf(const std::string& name) {
  auto it = gChain->results.find(name);
  return it == gChain->results.end() ? 0 : it->second;
}

// The line is recorded before the result is looked up, so a failing call still shows in calls; the
// generic lambda lets each argument pick its fmt overload by its own type.
template <class... A>
int32_t note(const char* name, const A&... args) {
  gChain->calls.push_back(IMGT_CallLine(name, [](const auto& a) { return fmt(a); }, args...));
  return resultOf(name);
}

// The processor's operations drop the processor argument after checking it.
#define IMGT_OP(Name, ...) [](IMG_CP* p, auto... a) -> int32_t { \
    if (p != reinterpret_cast<IMG_CP*>(&gProcessor)) return -99; \
    return note(#Name, a...);                                    \
  }

}  // namespace

// gChain is set first because every lambda stored below reaches the chain only through it.
IMGT_CommandChain::IMGT_CommandChain() {
  gChain = this;
  IMG_CommandChainLinks& l = links_;
  // The context is stored before note runs, so it is captured even when a non-zero result makes
  // the call give nullptr.
  l.InterfaceCreate = [](IMG_JobContext* context, int32_t x, int32_t y) {
    gChain->createdContext = context;
    int32_t r = note("InterfaceCreate", x, y);
    return r != 0 ? nullptr : reinterpret_cast<IMG_PageManagerInterface*>(&gInterface);
  };
  l.InterfaceDestroy = [](IMG_PageManagerInterface*) { return note("InterfaceDestroy"); };
  l.InterfaceStartPage = [](IMG_PageManagerInterface*, int32_t w, int32_t h, int32_t flag,
                            const int32_t* pm, int32_t orientation) {
    return note("InterfaceStartPage", w, h, flag, pm, orientation);
  };
  l.InterfaceEndPage = [](IMG_PageManagerInterface*) { return note("InterfaceEndPage"); };
  l.InterfaceRenderPage = [](IMG_PageManagerInterface*, const int32_t* rnd, RND_CstParameter* c,
                             const int32_t* location) {
    return note("InterfaceRenderPage", rnd, c, location);
  };
  // processorsAlive rises only when Create succeeds; Destroy lowers it for any pointer, since it
  // does not compare the processor.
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
  // An operation handed any processor other than gProcessor answers -99 and writes no call line.
  l.ShowPageHook = IMGT_OP(ShowPageHook);
  l.EndPageHook = IMGT_OP(EndPageHook);
  // GetPage writes no call line; it only consults the result set under its name.
  l.GetPage = [](IMG_CP*) {
    return resultOf("GetPage") != 0 ? nullptr : reinterpret_cast<IMG_Page*>(&gPage);
  };
  // No call line is written here either; the test's pageColour is returned as it stands.
  l.GetPageColorParameter = [](IMG_Page*) { return gChain->pageColour; };
  l.SetColorParameter = IMGT_OP(SetColorParameter);
  l.SetAxis = IMGT_OP(SetAxis);
  l.SetLineWidth = IMGT_OP(SetLineWidth);
  l.SetMiterLimit = IMGT_OP(SetMiterLimit);
  l.SetLineCap = IMGT_OP(SetLineCap);
  l.SetLineJoin = IMGT_OP(SetLineJoin);
  l.SetLineType = IMGT_OP(SetLineType);
  l.AdjustStroke = IMGT_OP(AdjustStroke);
  l.SetFillMode = IMGT_OP(SetFillMode);
  l.SetDrawMode = IMGT_OP(SetDrawMode);
  l.SetRopMode = IMGT_OP(SetRopMode);
  l.SetGraphicMode = IMGT_OP(SetGraphicMode);
  l.SetSolidColor = IMGT_OP(SetSolidColor);
  l.SetHatchPattern = IMGT_OP(SetHatchPattern);
  l.SetMaskPattern = IMGT_OP(SetMaskPattern);
  l.SetRasterPattern = IMGT_OP(SetRasterPattern);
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
  // Point arrays go by their names, not as the first point.
  l.AddLinePath = [](IMG_CP*, const IMG_FloatPoint* points, uint16_t count) {
    // Casting to const void* sends the pointer to the template fmt, so the line shows the array's
    // given name (or "?") instead of the IMG_FloatPoint overload printing only its first point.
    return note("AddLinePath", static_cast<const void*>(points), count);
  };
  l.AddBezierPath = [](IMG_CP*, const IMG_FloatPoint* points, uint16_t count) {
    return note("AddBezierPath", static_cast<const void*>(points), count);
  };
  l.AddRoundRectanglePath = IMGT_OP(AddRoundRectanglePath);
  l.AddEllipsePath = IMGT_OP(AddEllipsePath);
  l.ClosePath = IMGT_OP(ClosePath);
  l.DrawPath = IMGT_OP(DrawPath);
  l.DrawLine = IMGT_OP(DrawLine);
  l.DrawScanline = IMGT_OP(DrawScanline);
  l.DrawRectangle = IMGT_OP(DrawRectangle);
  l.DrawRectangleSet = IMGT_OP(DrawRectangleSet);
  l.DrawEllipse = IMGT_OP(DrawEllipse);
  l.DrawCircle = IMGT_OP(DrawCircle);
  l.DrawBezier = [](IMG_CP*, const IMG_FloatPoint* start, const IMG_FloatPoint* points,
                    uint16_t count) {
    // The start is a point and prints as (x,y); the array goes by its name through the same cast.
    return note("DrawBezier", start, static_cast<const void*>(points), count);
  };
  l.DrawRoundRectangle = IMGT_OP(DrawRoundRectangle);
  l.DrawImageMask = IMGT_OP(DrawImageMask);
  l.DrawImage = IMGT_OP(DrawImage);
  l.DrawFont = IMGT_OP(DrawFont);
  l.SetLogFont = [](IMG_CP*, IMG_LogFontRecord* record) {
    int32_t r = note("SetLogFont", record);
    // The result byte is written after note, so the call line shows the record's bytes as they
    // arrived.
    record->result = gChain->logFontResult;
    return r;
  };
  l.DrawCodeFont = IMGT_OP(DrawCodeFont);
  l.DrawDataFont = IMGT_OP(DrawDataFont);
  l.StartFontRegister = IMGT_OP(StartFontRegister);
  l.EndFontRegister = IMGT_OP(EndFontRegister);
  l.GetFontRegister = IMGT_OP(GetFontRegister);
}

IMGT_CommandChain::~IMGT_CommandChain() {
  if (gChain == this) gChain = nullptr;
}

// Matching name + "(" at position 0 counts only that operation, so "Draw" does not count
// "DrawLine(...)" lines.
int IMGT_CommandChain::count(const std::string& name) const {
  int n = 0;
  for (const std::string& call : calls)
    if (call.rfind(name + "(", 0) == 0) ++n;
  return n;
}

std::string IMGT_CommandChain::nameOf(const void* pointer) const {
  // NULL answers "0" before the lookup, so a name given to nullptr never shows.
  if (pointer == nullptr) return "0";
  auto it = names_.find(pointer);
  return it == names_.end() ? "?" : it->second;
}

IMG_CommandProcessor* IMGT_CommandChain::processor() const {
  // The same static address as Create hands out, whether or not Create has run or succeeded.
  return reinterpret_cast<IMG_CP*>(&gProcessor);
}

IMG_PageManagerInterface* IMGT_CommandChain::pageManagerInterface() const {
  return reinterpret_cast<IMG_PageManagerInterface*>(&gInterface);
}
