// The fixed computations around the networks: statistics pooling, the
// x-vector back end and the two scorers.
#pragma once
#include <cstdint>

namespace KWO_Tevrin_NS {

// The seven constant tables, one after another in the embedded blob.
struct BackendTables {
  const float* BackendMean512;    // 512
  const float* BackendOffset200;  // 200
  const float* BackendLda;        // 200 x 512, row-major
  const float* PldaUnit;          // 200
  const float* PldaMean;          // 200
  const float* PldaPsi;           // 200
  const float* PldaTransform;     // 200 x 200, row-major
};
constexpr int kBackendTableFloats = 512 + 200 + 200 * 512 + 200 + 200 + 200 + 200 * 200;
const BackendTables& GetBackendTables();
const float* BackendTablesBlob();  // kBackendTableFloats values

// Means then standard deviations (divisor rows) of `rows` ring rows of `dim`
// floats from ring row `start`, wrapping at `capacity`; writes 2*dim floats.
// Writes nothing on a bad argument, including rows > capacity.
void StatsPooling(const float* ring, int32_t capacity, int32_t start, float* out, int32_t dim,
                  uint32_t rows);
// 512-value x-vector (changed) -> 200-value embedding of squared length 200.
void XVectorPostProcess(float* xvec, float* embedding, float* tmp1, float* tmp2);
// PLDA log-likelihood ratio; both inputs are overwritten.
float PldaScore(float* enrolled, float* test, float* t1, float* t2, float* t3, int32_t n);
// Cosine similarity; both inputs are overwritten.
float CosineScore(float* enrolled, float* test, int32_t n);

}  // namespace KWO_Tevrin_NS
