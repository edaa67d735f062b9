// The object check run at the start of every render pass: records the page
// size and clears four bound tables; on request it computes, per object class,
// the extent of the page's display-list objects (least x, first line,
// greatest x, last line).
#pragma once

#include <cstdint>

#include "PageManager/src/PM_DLFormat.h"

struct HB_Services;

constexpr int32_t RND_BOUND_ENTRIES = 16;  // indexed by object class 0-3; 4-15 stay -1

struct RND_DLObjectCheck {
  HB_Services* services;
  int32_t pageWidth;
  int32_t pageHeight;
};

RND_DLObjectCheck* RND_DLObjectCheck_Create(HB_Services* services);
// 0, or 1 for NULL.
int32_t RND_DLObjectCheck_Destroy(RND_DLObjectCheck* check);

// Modes 2 and 4. Records the page size and sets every entry of the four tables
// (RND_BOUND_ENTRIES each; a NULL table is skipped) to -1, then fills them when
// bounds are wanted. 0, or 1 after a message for another mode.
int32_t RND_DLObjectCheck_Check(RND_DLObjectCheck* check, const PM_PageDescriptor* page,
                                int32_t mode, int32_t boundsWanted, int32_t* leastX,
                                int32_t* firstLine, int32_t* greatestX, int32_t* lastLine);
// Extents of the objects of every line's list, by class; an entry of a class
// without objects is -1 in all four tables. 0 (1 after a message for an object
// of an unknown kind).
int32_t RND_DLObjectCheck_PageExtents(RND_DLObjectCheck* check, const PM_PageDescriptor* page,
                                      int32_t* leastX, int32_t* firstLine, int32_t* greatestX,
                                      int32_t* lastLine);
// Extent of one object: 0, or 1 after a message for a kind above 0x40.
int32_t RND_DLObjectCheck_ObjectExtent(RND_DLObjectCheck* check, const PM_DLObject* object,
                                       int32_t* leastX, int32_t* greatestX, int32_t* lineCount);
// Extent of a run-length span list read code by code (without consuming it). 0.
int32_t RND_DLObjectCheck_RunListExtent(RND_DLObjectCheck* check, const PM_DLObject* object,
                                        int32_t* leastX, int32_t* greatestX, int32_t* lineCount);
// Visits every object of every line and changes nothing. 0.
int32_t RND_DLObjectCheck_Walk(RND_DLObjectCheck* check, const PM_PageDescriptor* page);
