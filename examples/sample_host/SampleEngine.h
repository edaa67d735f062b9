// The engine as the sample host reaches it: libpagekern.so loaded by path and
// each export looked up by name, as a printer driver does.
#pragma once

#include <string>

#include "interface/HB_Exports.h"

// Every engine export the host calls, listed once as an X-macro: applying a macro X to each name
// generates one entry per export, and each name must match a declaration reachable through
// HB_Exports.h, because the field type below is taken from &::name.
#define SAMPLE_ENGINE_EXPORTS(X)                                                                 \
  X(HB_Initialize)                                                                               \
  X(HB_Finalize)                                                                                 \
  X(HB_ErrorFinalize) X(HB_StartJob) X(HB_EndJob) X(HB_StartPage) X(HB_EndPage) X(HB_ShowPage)   \
      X(HB_SendJobHeader) X(HB_SendJobTrailer) X(HB_SetAxis) X(HB_SetLineWidth) X(HB_SetLineCap) \
          X(HB_SetLineJoin) X(HB_SetMiterLimit) X(HB_SetLineType) X(HB_SetFillMode)              \
              X(HB_SetDrawMode) X(HB_SetRopMode) X(HB_SetSolidColor) X(HB_SetHatchPattern)       \
                  X(HB_InitClip) X(HB_SetRectangleClip) X(HB_ClipPath) X(HB_InitPath)            \
                      X(HB_ClosePath) X(HB_MovePoint) X(HB_DrawPath) X(HB_AddLinePath)           \
                          X(HB_AddRectanglePath) X(HB_AddBezierPath) X(HB_AddEllipsePiePath)     \
                              X(HB_DrawLine) X(HB_DrawRectangle) X(HB_DrawCircleArc)             \
                                  X(HB_DrawCirclePie) X(HB_DrawEllipseArc) X(HB_DrawBezier)      \
                                      X(HB_DrawRoundRectangle) X(HB_DrawImage) X(HB_DrawImageMask) \
                                          X(HB_SetLogFont) X(HB_DrawCodeFont) X(HB_DrawDataFont) \
                                              X(HB_StartFontRegister) X(HB_EndFontRegister)      \
                                                  X(HB_GetFontRegister)

// Holds the loaded library and one function pointer per listed export; copying is deleted so that
// two objects never share one library handle.
class SampleEngine {
 public:
  // Loads the library; on failure error() tells why and loaded() is false.
  explicit SampleEngine(const std::string& path);
  ~SampleEngine();
  SampleEngine(const SampleEngine&) = delete;
  SampleEngine& operator=(const SampleEngine&) = delete;

  // Tests only the library handle, not whether each export pointer was found.
  bool loaded() const { return library_ != nullptr; }
  const std::string& error() const { return error_; }

// Each field gets the exact pointer type of the global declaration it names, through decltype, and
// stays null until it is looked up.
#define SAMPLE_ENGINE_FIELD(name) decltype(&::name) name = nullptr;
  SAMPLE_ENGINE_EXPORTS(SAMPLE_ENGINE_FIELD)
#undef SAMPLE_ENGINE_FIELD

 private:
  // Null when loading failed; error_ then holds the reason.
  void* library_ = nullptr;
  std::string error_;
};
