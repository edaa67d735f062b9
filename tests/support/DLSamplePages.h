// Deterministic display-list pages for the tests of the generator and of the
// readers of its format (the renderer): each builder draws into a started page
// of a display-list generator of DL_SAMPLE_WIDTH x DL_SAMPLE_HEIGHT. Building a
// page twice gives two identical lists, one for DLTestReader and one for the
// code under test (a list is read once).
#pragma once

#include <cstdint>

#include "PageManager/src/PM_Generator.h"
#include "support/DLTestReader.h"

constexpr int32_t DL_SAMPLE_WIDTH = 160;
constexpr int32_t DL_SAMPLE_HEIGHT = 120;

// `count` random primitives of every kind (rectangles, trapezoids, spans,
// columns, thin lines, masks, scaled masks, span batches in random line order,
// run lists), each in an attribute of its own with one of five colours and the
// binary code given; paints each into `model` (when not NULL) by the
// brute-force painter, so that a correct reading of the list paints the model.
void DLSamplePages_DrawRandom(PM_Generator* generator, uint32_t seed, int count, uint32_t code,
                              TestBitmap* model);

// Trapezoid objects whose edges cross: a kind 0x20 object paints only the
// lines where its left end is not right of its right end, a kind 0x30 object
// only where its rounded last x is not left of its first. Paints the lines
// that must be painted into `model` (when not NULL).
void DLSamplePages_DrawCrossedTrapezoids(PM_Generator* generator, TestBitmap* model);
