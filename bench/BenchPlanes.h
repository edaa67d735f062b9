// A plane set for the codec benchmarks: it counts the bytes and the writes of
// each plane and, when asked, keeps the bytes (for a decoder to read back).
#pragma once

#include <cstdint>
#include <vector>

#include "EdgeSink2/src/ES_PlaneSet.h"

struct BenchPlanes {
  ES_PlaneSet base;
  int32_t active = 0;
  bool store = false;
  int64_t bytes[5] = {};
  int64_t writes[5] = {};
  std::vector<uint8_t> stored[5];
  explicit BenchPlanes(bool keep = false) : store(keep) {
    ES_PlaneSetOps& o = base.ops;
    o.Count = [](ES_PlaneSet*) { return 5; };
    o.SetActive = [](ES_PlaneSet* s, int32_t n) {
      self(s)->active = n;
      return 0;
    };
    o.Active = [](ES_PlaneSet* s) { return self(s)->active; };
    o.Get = [](ES_PlaneSet*, int32_t) -> ES_PlaneStream* { return nullptr; };
    o.OpenAll = [](ES_PlaneSet* s) {
      BenchPlanes* p = self(s);
      for (int32_t i = 0; i < 5; ++i) {
        p->bytes[i] = p->writes[i] = 0;
        p->stored[i].clear();
      }
      return 0;
    };
    o.TransferAll = [](ES_PlaneSet*, void*, int64_t) { return 0; };
    o.TransferOne = [](ES_PlaneSet* s, int32_t i, void* data, int64_t n) {
      BenchPlanes* p = self(s);
      p->bytes[i] += n;
      ++p->writes[i];
      if (p->store) {
        const auto* b = static_cast<const uint8_t*>(data);
        p->stored[i].insert(p->stored[i].end(), b, b + n);
      }
      return 0;
    };
    o.Sizes = [](ES_PlaneSet*, int64_t*) { return 0; };
    o.CloseAll = [](ES_PlaneSet*) { return 0; };
    o.Destroy = [](ES_PlaneSet*) { return 0; };
  }
  static BenchPlanes* self(ES_PlaneSet* s) { return reinterpret_cast<BenchPlanes*>(s); }
  int64_t total() const {
    int64_t t = 0;
    for (int64_t b : bytes) t += b;
    return t;
  }
  int64_t totalWrites() const {
    int64_t t = 0;
    for (int64_t w : writes) t += w;
    return t;
  }
};
