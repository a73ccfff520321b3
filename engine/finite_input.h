// Host samples as both instances read them: every NaN or infinity becomes 0.0
// (digital silence) before rate conversion or anything else sees it. The
// front end's SSE2 logarithm maps such values far above its floor instead of
// onto it, and a converter would smear them over its taps and keep them in
// its history. Finite values, however large, pass bit for bit.
#pragma once
#include <cstdint>

namespace KWO_Tevrin_NS {

// out[i] = in[i] when finite, +0.0 otherwise; in and out may be the same.
void CopyZeroingNonFinite(const float* in, float* out, uint32_t n);

// The cleaned copy of an input block, made piece by piece in a buffer that
// is allocated once, so that Process allocates nothing.
class FiniteInput {
 public:
  FiniteInput() = default;
  ~FiniteInput() { Close(); }
  FiniteInput(const FiniteInput&) = delete;
  FiniteInput& operator=(const FiniteInput&) = delete;
  // A buffer for pieces of the instance's block size (160 without one,
  // capped for huge ones); false when it cannot be made.
  bool Open(uint32_t frameSamples);
  void Close();
  uint32_t PieceSize() const { return nCapacity; }
  // Hands the block to `use`(piece, n) in order, as cleaned pieces of at most
  // PieceSize() samples; stops when `use` returns false.
  template <class Use>
  void ForEachPiece(const float* samples, uint32_t count, Use&& use) {
    while (count > 0 && nCapacity > 0) {
      const uint32_t n = count < nCapacity ? count : nCapacity;
      CopyZeroingNonFinite(samples, pBuffer, n);
      if (!use(static_cast<const float*>(pBuffer), n)) return;
      samples += n;
      count -= n;
    }
  }

 private:
  float* pBuffer = nullptr;
  uint32_t nCapacity = 0;
};

}  // namespace KWO_Tevrin_NS
