// The formatter interface of both edge-sink generations and the device sinks.
#pragma once

#include <cstdint>

#include "EdgeSink/src/ES_PixelFormat.h"
#include "EdgeSink/src/ES_SpanLine.h"

struct ES_Formatter;

// Nine operations in slot order; results are 0 for success unless stated.
struct ES_FormatterOps {
  // outputHandle: the address of the job's output handle (primary) or NULL (secondary).
  int32_t (*StartJob)(ES_Formatter* formatter, int32_t* outputHandle, int32_t reserved);
  int32_t (*EndJob)(ES_Formatter* formatter, int32_t reserved);
  // flag 1 selects page descriptor 1 of the spec, 0 descriptor 0.
  int32_t (*StartPage)(ES_Formatter* formatter, int32_t flag, const void* pageRecord);
  int32_t (*EndPage)(ES_Formatter* formatter, int32_t reserved);
  // baseFiles: first word the descriptor of a stored base page or -1; outputHandles:
  // the pair whose first handle the formatter's stream is opened with.
  int32_t (*BeginPass)(ES_Formatter* formatter, uint8_t* buffer, int64_t size, int32_t width,
                       int32_t height, const ES_PixelFormat* pixelFormat, const int32_t* baseFiles,
                       const int32_t* outputHandles, int32_t extra);
  int32_t (*EndPass)(ES_Formatter* formatter);
  ES_SpanLine* (*GetLine)(ES_Formatter* formatter);
  // Ownership of the line passes to the formatter.
  int32_t (*PutLine)(ES_Formatter* formatter, ES_SpanLine* line);
  // 0, or 1 when the encoder's destruction failed, 2 when the stream's did.
  int32_t (*Destroy)(ES_Formatter* formatter);
};

// The head of every formatter record.
struct ES_Formatter {
  ES_FormatterOps ops;
};
