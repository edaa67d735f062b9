/*
 * Gives the C plane-set and plane-stream operation tables an in-memory backing, using capture-less
 * lambdas that recover their owner from the pointer they receive. Calls on the whole set act only
 * on the first active_ streams. Each stream's Transfer appends to a byte vector that Open clears.
 * The public fail flags make chosen calls return -1. active_ starts at 0, so SetActive must come
 * before Get or any OpenAll, TransferAll or CloseAll has any effect.
 */
#include "EdgeSink2/Omba2/MemoryPlaneSet.h"

MemoryPlaneSet::MemoryPlaneSet(int32_t count) : streams_(static_cast<size_t>(count)) {
  // of(ES_PlaneSet*) casts the set pointer back to Head to read this owner, so base has to stay
  // Head's first member.
  head_.owner = this;
  ES_PlaneSetOps& ops = head_.base.ops;
  ops.Count = [](ES_PlaneSet* s) { return static_cast<int32_t>(of(s)->streams_.size()); };
  ops.SetActive = [](ES_PlaneSet* s, int32_t n) {
    MemoryPlaneSet* m = of(s);
    // n may equal the stream count: with 5 streams, 0 to 5 are accepted and 6 is refused.
    if (m->failSetActive || n < 0 || n > static_cast<int32_t>(m->streams_.size())) return -1;
    m->active_ = n;
    return 0;
  };
  ops.Active = [](ES_PlaneSet* s) { return of(s)->active_; };
  ops.Get = [](ES_PlaneSet* s, int32_t i) -> ES_PlaneStream* {
    MemoryPlaneSet* m = of(s);
    // Streams past the active count exist but are not handed out.
    if (i < 0 || i >= m->active_) return nullptr;
    return &m->streams_[static_cast<size_t>(i)].base;
  };
  ops.OpenAll = [](ES_PlaneSet* s) {
    MemoryPlaneSet* m = of(s);
    // Stops at the first stream whose Open fails, so streams before it stay open.
    if (m->failTransferAll) return -1;
    for (int32_t i = 0; i < m->active_; ++i) {
      Stream& st = m->streams_[static_cast<size_t>(i)];
      if (st.base.ops.Open(&st.base) != 0) return -1;
    }
    return 0;
  };
  ops.TransferAll = [](ES_PlaneSet* s, void* bytes, int64_t count) {
    MemoryPlaneSet* m = of(s);
    if (m->failTransferAll) return -1;
    for (int32_t i = 0; i < m->active_; ++i) {
      Stream& st = m->streams_[static_cast<size_t>(i)];
      if (st.base.ops.Transfer(&st.base, bytes, count) != count) return -1;
    }
    return 0;
  };
  ops.TransferOne = [](ES_PlaneSet* s, int32_t i, void* bytes, int64_t count) {
    MemoryPlaneSet* m = of(s);
    // The call number and size are recorded before any check, so refused calls still count, and
    // failTransferCall matches this 0-based number.
    const int32_t call = m->transfers_++;
    m->sizes_.push_back(count);
    if (i < 0 || i >= m->active_ || call == m->failTransferCall) return -1;
    Stream& st = m->streams_[static_cast<size_t>(i)];
    return st.base.ops.Transfer(&st.base, bytes, count) == count ? 0 : -1;
  };
  ops.Sizes = [](ES_PlaneSet* s, int64_t* out) {
    MemoryPlaneSet* m = of(s);
    // out must have room for active_ entries.
    for (int32_t i = 0; i < m->active_; ++i)
      out[i] = static_cast<int64_t>(m->streams_[static_cast<size_t>(i)].bytes.size());
    return 0;
  };
  ops.CloseAll = [](ES_PlaneSet* s) {
    MemoryPlaneSet* m = of(s);
    if (m->failTransferAll) return -1;
    for (int32_t i = 0; i < m->active_; ++i) {
      Stream& st = m->streams_[static_cast<size_t>(i)];
      if (st.base.ops.Close(&st.base) != 0) return -1;
    }
    return 0;
  };
  ops.Destroy = [](ES_PlaneSet*) { return 0; };
  // streams_ is sized once in the initializer and never resized, so the stream pointers given out
  // stay valid.
  for (size_t i = 0; i < streams_.size(); ++i) {
    Stream& st = streams_[i];
    st.owner = this;
    st.index = static_cast<int32_t>(i);
    st.open = false;
    ES_PlaneStreamOps& so = st.base.ops;
    so.Open = [](ES_PlaneStream* p) {
      Stream* st = of(p);
      // The default of -1 matches no index.
      if (st->index == st->owner->failOpenOf) return -1;
      st->open = true;
      st->bytes.clear();
      return 0;
    };
    so.Close = [](ES_PlaneStream* p) {
      Stream* st = of(p);
      // Closing a stream that is not open fails, and with failClose the stream still ends up
      // closed.
      if (!st->open) return -1;
      st->open = false;
      return st->owner->failClose ? -1 : 0;
    };
    so.Size = [](ES_PlaneStream* p) { return static_cast<int64_t>(of(p)->bytes.size()); };
    so.Transfer = [](ES_PlaneStream* p, void* bytes, int64_t count) -> int64_t {
      Stream* st = of(p);
      if (!st->open || count < 0) return -1;
      const auto* b = static_cast<const uint8_t*>(bytes);
      st->bytes.insert(st->bytes.end(), b, b + count);
      return count;
    };
    so.Option = [](ES_PlaneStream*, int32_t, const char**) { return 0; };
    so.Destroy = [](ES_PlaneStream*) { return 0; };
  }
}

std::vector<std::vector<uint8_t>> MemoryPlaneSet::planes() const {
  std::vector<std::vector<uint8_t>> out;
  for (int32_t i = 0; i < active_; ++i) out.push_back(streams_[static_cast<size_t>(i)].bytes);
  return out;
}

bool MemoryPlaneSet::anyOpen() const {
  // Looks at every stream, not just the active ones.
  for (const Stream& s : streams_)
    if (s.open) return true;
  return false;
}
