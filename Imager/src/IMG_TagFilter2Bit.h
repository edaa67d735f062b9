// Object brackets: every object a page draws is opened with the interface's
// StartAttribute (carrying the object's tag) and closed with its EndAttribute.
// The page owns one tag filter and resets it before each fill or stroke; the
// shapes and paths call BeginObject and EndObject around their primitives.
// Nested begins send one start; the end that balances the begins sends the end;
// while a clip is being built nothing is sent.
#pragma once

#include <cstdint>

struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

// The request a shape or path gives to BeginObject; only the tag is read here.
struct IMG_TagRequest {
  int32_t tag;  // 1 graphics, 2 text, 3 image
  int32_t drawMode;
  const void* graphicsContext;
  const void* classifier;
};

struct IMG_TagFilter2Bit {
  IMG_JobContext* context;
  IMG_PageManagerInterface* pageManagerInterface;
  int32_t (*destroy)(IMG_TagFilter2Bit* filter);
  int32_t (*tag)(IMG_TagFilter2Bit* filter, const IMG_TagRequest* request, int32_t* tag);
  int32_t fixedTag;    // set and cleared by the fixed-tag operations; not read
  uint8_t brushKind;   // 1 solid, 2 hatch, 3 mask, 4 raster; not read
  uint8_t clipMode;    // 1 while a clip is being built
  int32_t beginCount;  // since the last reset
  int32_t endCount;
  uint8_t attributeOpen;  // 1 from a sent StartAttribute to the EndAttribute sent for it
};

// NULL for a NULL context or interface, or when the record cannot be allocated
// ("Cannot allocate object").
IMG_TagFilter2Bit* IMG_TagFilter2Bit_Create(IMG_JobContext* context,
                                            IMG_PageManagerInterface* pageManagerInterface);
// Frees the record. 0, or -1 for NULL.
int32_t IMG_TagFilter2Bit_Destroy(IMG_TagFilter2Bit* filter);
// Before every fill and stroke: clip mode off, counts 0. An object whose
// StartAttribute was sent and whose EndAttribute was not (a shape failed inside
// it) is closed first; a failing close gives -1 (the reset still happens).
int32_t IMG_TagFilter2Bit_ResetForObject(IMG_TagFilter2Bit* filter);
// When a clip starts being built: as ResetForObject, but clip mode on.
int32_t IMG_TagFilter2Bit_ResetForClip(IMG_TagFilter2Bit* filter);
int32_t IMG_TagFilter2Bit_SetBrushTag(IMG_TagFilter2Bit* filter, uint8_t kind);
int32_t IMG_TagFilter2Bit_StartFixedTag(IMG_TagFilter2Bit* filter, int32_t tag);
int32_t IMG_TagFilter2Bit_EndFixedTag(IMG_TagFilter2Bit* filter);
// -1 when unbalanced (more ends than begins) or when the interface fails.
int32_t IMG_TagFilter2Bit_BeginObject(IMG_TagFilter2Bit* filter,
                                      IMG_PageManagerInterface* pageManagerInterface,
                                      const IMG_TagRequest* request);
int32_t IMG_TagFilter2Bit_EndObject(IMG_TagFilter2Bit* filter,
                                    IMG_PageManagerInterface* pageManagerInterface);
