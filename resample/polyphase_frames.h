// Frame access for the polyphase and interpolating converters: one loop body
// serves interleaved data (one pointer) and planar data (one pointer per
// channel).
#pragma once
#include <cstddef>
#include <cstdint>

#include "resample/flt_src.h"
#include "resample/src_prims.h"

struct IlvFrames {
  float* p;
  int32_t ch;
  float& At(size_t f, int32_t c) const { return p[f * size_t(ch) + size_t(c)]; }
  IlvFrames Skip(size_t f) const { return {p + f * size_t(ch), ch}; }
  // For a call whose input and output share memory: moves the n input frames
  // to start `offset` frames into the output and returns where they are now.
  IlvFrames MovedInto(const IlvFrames& out, size_t offset, size_t n) const {
    if (p != out.p) return *this;
    const IlvFrames moved = out.Skip(offset);
    MoveFloats(p, moved.p, n * size_t(ch));
    return moved;
  }
};

struct PlnFrames {
  float* c[kFltSRCMaxChannels];
  int32_t ch;
  PlnFrames(float* const* chans, int32_t n) : c{}, ch(n) {
    for (int32_t i = 0; i < n; ++i) c[i] = chans[i];
  }
  float& At(size_t f, int32_t k) const { return c[k][f]; }
  PlnFrames Skip(size_t f) const {
    PlnFrames v = *this;
    for (int32_t i = 0; i < ch; ++i) v.c[i] += f;
    return v;
  }
  // Per channel, as above, where that channel's input and output coincide.
  PlnFrames MovedInto(const PlnFrames& out, size_t offset, size_t n) const {
    PlnFrames v = *this;
    for (int32_t i = 0; i < ch; ++i) {
      if (c[i] != out.c[i]) continue;
      MoveFloats(c[i], out.c[i] + offset, n);
      v.c[i] = out.c[i] + offset;
    }
    return v;
  }
};
