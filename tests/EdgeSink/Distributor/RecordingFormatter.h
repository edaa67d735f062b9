// A formatter double for the distributor's tests: records every call it gets in
// a shared log ("P.BeginPass", "S.EndPage(0)"...), answers with the result set
// for each operation, and returns every line it is given to the pool (the way a
// formatter chain does once its encoder is done with the line).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "EdgeSink/src/ES_Formatter.h"
#include "EdgeSink/src/ES_LinePool.h"

struct RecordingFormatter {
  // What the distributor sees: a formatter record, with a way back to the double.
  struct Head {
    ES_Formatter base;
    RecordingFormatter* owner;
  } head;
  std::string name;
  std::vector<std::string>* log = nullptr;
  ES_LinePool* pool = nullptr;
  std::map<std::string, int32_t> results;  // operation name -> result (0 when absent)
  // What the last calls carried.
  int32_t* startJobHandle = nullptr;
  uint8_t* buffer = nullptr;
  int64_t size = 0;
  int32_t width = 0;
  int32_t height = 0;
  const ES_PixelFormat* pixelFormat = nullptr;
  const int32_t* baseFiles = nullptr;
  const int32_t* outputHandles = nullptr;
  int32_t extra = 0;
  std::vector<ES_SpanLine*> lines;  // lines put, in order
  // Called on each line put before it goes back to the pool.
  void (*inspect)(void* argument, ES_SpanLine* line) = nullptr;
  void* inspectArgument = nullptr;

  RecordingFormatter(const std::string& n, std::vector<std::string>* l, ES_LinePool* p)
      : name(n), log(l), pool(p) {
    head.base.ops = {startJob, endJob,  startPage, endPage, beginPass,
                     endPass,  getLine, putLine,   destroy};
    head.owner = this;
  }
  RecordingFormatter(const RecordingFormatter&) = delete;
  RecordingFormatter& operator=(const RecordingFormatter&) = delete;
  ES_Formatter* formatter() { return &head.base; }

 private:
  static RecordingFormatter* self(ES_Formatter* f) { return reinterpret_cast<Head*>(f)->owner; }
  int32_t record(const std::string& op, const std::string& text) {
    log->push_back(name + "." + text);
    auto it = results.find(op);
    return it == results.end() ? 0 : it->second;
  }
  static int32_t startJob(ES_Formatter* f, int32_t* handle, int32_t reserved) {
    self(f)->startJobHandle = handle;
    return self(f)->record("StartJob", "StartJob(" + std::string(handle ? "handle" : "null") + "," +
                                           std::to_string(reserved) + ")");
  }
  static int32_t endJob(ES_Formatter* f, int32_t reserved) {
    return self(f)->record("EndJob", "EndJob(" + std::to_string(reserved) + ")");
  }
  static int32_t startPage(ES_Formatter* f, int32_t flag, const void* record) {
    return self(f)->record("StartPage", "StartPage(" + std::to_string(flag) + "," +
                                            std::string(record ? "record" : "null") + ")");
  }
  static int32_t endPage(ES_Formatter* f, int32_t reserved) {
    return self(f)->record("EndPage", "EndPage(" + std::to_string(reserved) + ")");
  }
  static int32_t beginPass(ES_Formatter* f, uint8_t* buffer, int64_t size, int32_t width,
                           int32_t height, const ES_PixelFormat* format, const int32_t* baseFiles,
                           const int32_t* outputHandles, int32_t extra) {
    RecordingFormatter* r = self(f);
    r->buffer = buffer;
    r->size = size;
    r->width = width;
    r->height = height;
    r->pixelFormat = format;
    r->baseFiles = baseFiles;
    r->outputHandles = outputHandles;
    r->extra = extra;
    return r->record("BeginPass", "BeginPass");
  }
  static int32_t endPass(ES_Formatter* f) { return self(f)->record("EndPass", "EndPass"); }
  static ES_SpanLine* getLine(ES_Formatter* f) {
    self(f)->record("GetLine", "GetLine");
    return nullptr;
  }
  static int32_t putLine(ES_Formatter* f, ES_SpanLine* line) {
    RecordingFormatter* r = self(f);
    r->lines.push_back(line);
    if (r->inspect != nullptr) r->inspect(r->inspectArgument, line);
    ES_LinePool_PutLine(r->pool, line);
    return r->record("PutLine", "PutLine");
  }
  static int32_t destroy(ES_Formatter* f) { return self(f)->record("Destroy", "Destroy"); }
};
