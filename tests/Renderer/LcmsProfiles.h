// Profiles written by LittleCMS for the colour tests and benchmarks (version
// 2, as the engine's reader expects).
#pragma once

#include <lcms2.h>

// A display profile of three colorants and gamma curves.
inline cmsHPROFILE LcmsMatrixProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries,
                                     double gamma) {
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {g, g, g};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsSetProfileVersion(h, 2.1);
  cmsFreeToneCurve(g);
  return h;
}

// An input profile with a 16-bit lookup table: identity curves around a
// 17-point grid filled by the sampler (connection space XYZ or Lab), D50 white.
inline cmsHPROFILE LcmsLutInputProfile(bool lab, cmsSAMPLER16 sampler, void* cargo) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 2.1);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, lab ? cmsSigLabData : cmsSigXYZData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsToneCurve* id = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {id, id, id};
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, cargo, 0);
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  cmsWriteTag(h, cmsSigAToB0Tag, lut);
  cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsPipelineFree(lut);
  cmsFreeToneCurve(id);
  return h;
}
