#include "engine/backend.h"

#include <cmath>

#include "foundation/prim_elementwise.h"
#include "foundation/prim_datamove.h"
#include "foundation/prim_stats.h"
#include "foundation/prim_table.h"
#include "foundation/prim_transcendental.h"

namespace KWO_Tevrin_NS {
namespace {

float Dot(const float* a, const float* b, int32_t n) {
  float r = 0.0f;
  PRIM(DotProd_f32)(a, b, n, &r);
  return r;
}

// single(sqrt(double(200 / s))): the quotient in single, the root in double
float NormScale(float s) { return static_cast<float>(std::sqrt(static_cast<double>(200.0f / s))); }

// ln|x| through the table's logarithm, which floors at -87
float LnAbs(float x) {
  float v = std::fabs(x);
  PRIM(Ln_f32_I)(&v, 1);
  return v;
}

// The PLDA transform of one vector in place.
void PldaTransformVector(const BackendTables& T, float* v, float* t1, float* t2, float* t3, int32_t n) {
  PRIM(Sub_f32_I)(T.PldaMean, v, n);
  for (int32_t i = 0; i < n; ++i) t1[i] = Dot(v, T.PldaTransform + static_cast<int64_t>(i) * n, n);
  PRIM(Copy_32)(t1, v, n);
  PRIM(Mul_f32)(v, v, t1, n);
  PRIM(AddC_f32)(T.PldaPsi, 1.0f, t2, n);
  PRIM(Div_f32)(t2, T.PldaUnit, t3, n);
  PRIM(MulC_f32_I)(NormScale(Dot(t1, t3, n)), v, n);
}

}  // namespace

void StatsPooling(const float* ring, int32_t capacity, int32_t start, float* out, int32_t dim,
                  uint32_t rows) {
  if (!ring || !out || capacity < 1 || start < 0 || start >= capacity || dim < 1 || rows < 1) return;
  // a ring index past the end would follow
  if (rows > static_cast<uint32_t>(capacity)) return;
  auto row = [&](uint32_t r) {
    int64_t k = static_cast<int64_t>(start) + r;
    if (k >= capacity) k -= capacity;
    return ring + k * dim;
  };
  const float n = static_cast<float>(rows);
  for (int32_t d = 0; d < dim; ++d) {
    float s = 0.0f;
    for (uint32_t r = 0; r < rows; ++r) s += row(r)[d];
    out[d] = s / n;
  }
  for (int32_t d = 0; d < dim; ++d) {
    float s = 0.0f;
    for (uint32_t r = 0; r < rows; ++r) {
      const float e = row(r)[d] - out[d];
      s += e * e;
    }
    out[dim + d] = std::sqrt(s / n);
  }
}

void XVectorPostProcess(float* xvec, float* embedding, float* tmp1, float* tmp2) {
  const BackendTables& T = GetBackendTables();
  PRIM(Sub_f32_I)(T.BackendMean512, xvec, 512);
  for (int32_t i = 0; i < 200; ++i) tmp1[i] = Dot(xvec, T.BackendLda + static_cast<int64_t>(i) * 512, 512);
  PRIM(Add_f32)(tmp1, T.BackendOffset200, tmp2, 200);
  PRIM(MulC_f32)(tmp2, NormScale(Dot(tmp2, tmp2, 200)), embedding, 200);
}

float PldaScore(float* a, float* b, float* t1, float* t2, float* t3, int32_t n) {
  const BackendTables& T = GetBackendTables();
  PldaTransformVector(T, a, t1, t2, t3, n);
  PldaTransformVector(T, b, t1, t2, t3, n);

  // b given a's class: mean psi/(psi+1)*a, variance 1 + psi/(psi+1)
  PRIM(AddC_f32)(T.PldaPsi, 1.0f, t1, n);
  PRIM(Div_f32)(t1, T.PldaPsi, t2, n);
  PRIM(Mul_f32)(t2, a, t1, n);
  PRIM(AddC_f32_I)(1.0f, t2, n);
  float p = 1.0f;
  for (int32_t i = 0; i < n; ++i) p *= t2[i];
  const float logdetA = LnAbs(p);
  PRIM(Sub_f32)(t1, b, t3, n);
  PRIM(Mul_f32)(t3, t3, t1, n);
  PRIM(Div_f32)(t2, T.PldaUnit, t3, n);
  const float given = (Dot(t1, t3, n) + logdetA) * -0.5f;

  // b without a class: variance psi + 1
  PRIM(AddC_f32)(T.PldaPsi, 1.0f, t1, n);
  float q = 1.0f;
  for (int32_t i = 0; i < n; ++i) q *= t1[i];
  const float logdetB = LnAbs(q);
  PRIM(Div_f32)(t1, T.PldaUnit, t2, n);
  PRIM(Mul_f32)(b, b, t1, n);
  const float without = (Dot(t1, t2, n) + logdetB) * -0.5f;
  return given - without;
}

float CosineScore(float* a, float* b, int32_t n) {
  const float dot = Dot(a, b, n);
  float sa = 0.0f, sb = 0.0f;
  PRIM(Mul_f32_I)(a, a, n);
  PRIM(Sum_f32)(a, n, &sa, 0);
  const float na = static_cast<float>(std::sqrt(static_cast<double>(sa)));
  PRIM(Mul_f32_I)(b, b, n);
  PRIM(Sum_f32)(b, n, &sb, 0);
  return (dot / na) / static_cast<float>(std::sqrt(static_cast<double>(sb)));
}

}  // namespace KWO_Tevrin_NS
