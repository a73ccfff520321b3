/*
 * Checks the scoring back end against independent double-precision arithmetic: the embedded
 * tables, statistics pooling over a ring of rows, the step from a 512-value x-vector to a
 * 200-value embedding, and the PLDA and cosine scores. References read the same tables as the
 * engine code, so these tests catch arithmetic errors, not wrong table values. Tests of the
 * embedding and the scores first call NEED_PRIMS, since they depend on filled PrimTable slots; the
 * table and pooling tests run without it.
 */
#include "engine/backend.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "foundation/prim_table.h"
#include "test_util.h"

using namespace KWO_Tevrin_NS;

namespace {

bool PrimsReady() {
  for (int s : {PS_Copy_32, PS_Sub_f32_I, PS_Sub_f32, PS_Add_f32, PS_AddC_f32, PS_AddC_f32_I, PS_Mul_f32,
                PS_Mul_f32_I, PS_MulC_f32, PS_MulC_f32_I, PS_Div_f32, PS_DotProd_f32, PS_Sum_f32, PS_Ln_f32_I})
    if (!PrimTable[s]) return false;
  return true;
}
// FAIL returns from the enclosing function, so this works only in a function returning void, such
// as a test body. An empty slot is a failure, not a skip.
#define NEED_PRIMS() \
  if (!PrimsReady()) FAIL() << "needs the element-wise, statistics and logarithm primitives"

TEST(BackendTables, EmbeddedTablesKeepTheLogDeterminantsFinite) {
  const BackendTables& T = GetBackendTables();
  EXPECT_EQ(T.BackendMean512, BackendTablesBlob());
  // The transform is the last table, so its end must meet the end of the blob; a wrong size in the
  // layout would shift it.
  EXPECT_EQ(T.PldaTransform + 200 * 200, BackendTablesBlob() + kBackendTableFloats);
  // Running float products of the factors whose logarithms PldaReference sums as ldB (p) and ldA
  // (q). Each factor exceeds 1 because psi is positive, so the products only grow, and an overflow
  // would make their logarithm infinite.
  float p = 1.0f, q = 1.0f;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(T.PldaUnit[i], 1.0f);
    EXPECT_GT(T.PldaPsi[i], 0.0f);
    if (i) {
      EXPECT_LT(T.PldaPsi[i], T.PldaPsi[i - 1]);
    }
    const float t = T.PldaPsi[i] + 1.0f;
    p *= t;
    q *= T.PldaPsi[i] / t + 1.0f;
    ASSERT_LT(p, FLT_MAX);
    ASSERT_LT(q, FLT_MAX);
  }
  for (int i = 0; i < kBackendTableFloats; ++i) ASSERT_TRUE(std::isfinite(BackendTablesBlob()[i])) << "value " << i;
}

TEST(StatsPooling, MeansAndDeviationsWithRingWrapAround) {
  const int capacity = 5000, dim = 7;
  std::vector<float> ring = tst::RandomFloats(size_t(capacity) * dim, 3, -2.f, 2.f);
  // Start 4998 with 3 rows reads rows 4998, 4999 and 0; start 4000 with 1500 reads 1000 rows up to
  // the end and 500 from the front. The last case fills the whole ring.
  const struct { int start; uint32_t rows; } cases[] = {{4998, 3}, {0, 1}, {10, 200}, {4000, 1500}, {0, 5000}};
  for (const auto& c : cases) {
    std::vector<float> out(2 * dim, -1.0f);
    StatsPooling(ring.data(), capacity, c.start, out.data(), dim, c.rows);
    for (int d = 0; d < dim; ++d) {
      double m = 0, v = 0;
      for (uint32_t r = 0; r < c.rows; ++r) m += ring[((c.start + r) % capacity) * dim + d];
      m /= c.rows;
      for (uint32_t r = 0; r < c.rows; ++r) {
        const double e = ring[((c.start + r) % capacity) * dim + d] - m;
        v += e * e;
      }
      const double sd = std::sqrt(v / c.rows);
      // The tolerance grows with the row count to allow for float summation error: 1.5e-3 at 1500
      // rows.
      EXPECT_NEAR(out[d], m, 1e-6 * c.rows) << c.start << "/" << c.rows;
      EXPECT_NEAR(out[dim + d], sd, 1e-6 * c.rows + 1e-6);
      if (c.rows == 1) {
        EXPECT_EQ(out[d], ring[c.start * dim + d]);
        EXPECT_EQ(out[dim + d], 0.0f);
      }
    }
  }
}

TEST(StatsPooling, ArgumentFaultsWriteNothing) {
  std::vector<float> ring(40, 1.0f);
  // The ring holds 10 rows of 4. Each case breaks one argument, including the first values past
  // the limits: start 10 and 11 rows.
  struct { const float* ring; int cap, start; bool out; int dim; uint32_t rows; } cases[] = {
      {nullptr, 10, 0, true, 4, 1}, {ring.data(), 10, 0, false, 4, 1}, {ring.data(), 0, 0, true, 4, 1},
      {ring.data(), 10, -1, true, 4, 1}, {ring.data(), 10, 10, true, 4, 1}, {ring.data(), 10, 0, true, 0, 1},
      {ring.data(), 10, 0, true, 4, 0}, {ring.data(), 10, 0, true, 4, 11},
  };
  for (const auto& c : cases) {
    std::vector<float> out(8, 42.0f);
    StatsPooling(c.ring, c.cap, c.start, c.out ? out.data() : nullptr, c.dim, c.rows);
    for (float v : out) EXPECT_EQ(v, 42.0f);
  }
}

TEST(XVector, EmbeddingHasSquaredLength200AndFollowsTheSteps) {
  NEED_PRIMS();
  const BackendTables& T = GetBackendTables();
  for (uint32_t seed : {1u, 2u, 3u}) {
    // The reference reads orig, so it holds even if the call changes x.
    std::vector<float> x = tst::RandomFloats(512, seed, -3.f, 3.f), orig = x;
    std::vector<float> emb(200), t1(200), t2(200);
    XVectorPostProcess(x.data(), emb.data(), t1.data(), t2.data());
    // double reference of the same steps
    std::vector<double> y(200);
    double ss = 0;
    for (int i = 0; i < 200; ++i) {
      double s = 0;
      for (int j = 0; j < 512; ++j) s += (double(orig[j]) - T.BackendMean512[j]) * T.BackendLda[i * 512 + j];
      y[i] = s + T.BackendOffset200[i];
      ss += y[i] * y[i];
    }
    double len = 0;
    for (int i = 0; i < 200; ++i) {
      // Scaling by sqrt(200 / ss) brings the squared length to 200: with ss = 800 the factor is
      // 0.5, and 800 * 0.25 = 200.
      EXPECT_NEAR(emb[i], y[i] * std::sqrt(200.0 / ss), 2e-5 * (1 + std::fabs(emb[i])));
      len += double(emb[i]) * emb[i];
    }
    EXPECT_NEAR(len, 200.0, 200.0 * 4e-6);
  }
}

// Independent double-precision PLDA log-likelihood ratio.
double PldaReference(const std::vector<float>& ea, const std::vector<float>& eb) {
  const BackendTables& T = GetBackendTables();
  auto transform = [&](const std::vector<float>& in) {
    std::vector<double> c(200), v(200);
    for (int i = 0; i < 200; ++i) c[i] = double(in[i]) - T.PldaMean[i];
    double s = 0;
    for (int i = 0; i < 200; ++i) {
      double d = 0;
      for (int j = 0; j < 200; ++j) d += double(T.PldaTransform[i * 200 + j]) * c[j];
      v[i] = d;
      // Unlike the x-vector step, this length weights each squared component by 1 / (psi + 1), its
      // variance for an unknown speaker.
      s += d * d / (double(T.PldaPsi[i]) + 1.0);
    }
    for (double& x : v) x *= std::sqrt(200.0 / s);
    return v;
  };
  const std::vector<double> a = transform(ea), b = transform(eb);
  double given = 0, without = 0, ldA = 0, ldB = 0;
  for (int i = 0; i < 200; ++i) {
    // For the same speaker, b is expected around k * a with variance k + 1; otherwise around 0
    // with variance psi + 1. With psi = 1 that is k = 0.5 and variances 1.5 and 2.
    const double psi = T.PldaPsi[i], k = psi / (psi + 1.0), var = k + 1.0;
    given += (b[i] - k * a[i]) * (b[i] - k * a[i]) / var;
    ldA += std::log(var);
    without += b[i] * b[i] / (psi + 1.0);
    ldB += std::log(psi + 1.0);
  }
  // The 2 pi terms of both Gaussians are equal and cancel. One dimension with psi = 1 and a = b =
  // 1 gives -0.286 + 0.597 = 0.311, in favour of the same speaker.
  return -0.5 * (given + ldA) + 0.5 * (without + ldB);
}

TEST(Scoring, PldaAgreesWithTheDoubleReferenceAndPrefersTheSameSpeaker) {
  NEED_PRIMS();
  std::vector<float> t1(200), t2(200), t3(200);
  const std::vector<float> base = tst::RandomFloats(200, 11, -1.f, 1.f);
  std::vector<float> near = base;
  for (int i = 0; i < 200; ++i) near[i] += 0.05f * tst::RandomFloats(200, 12)[i];
  const std::vector<float> other = tst::RandomFloats(200, 13, -1.f, 1.f);
  // Vectors are taken by value, so the scorer gets fresh copies and cannot disturb base or the
  // later comparisons.
  auto score = [&](std::vector<float> a, std::vector<float> b) {
    return PldaScore(a.data(), b.data(), t1.data(), t2.data(), t3.data(), 200);
  };
  for (const std::vector<float>* pair : {static_cast<const std::vector<float>*>(&near), &other}) {
    const double want = PldaReference(base, *pair);
    EXPECT_NEAR(score(base, *pair), want, 1e-3 * (1 + std::fabs(want)));
  }
  EXPECT_GT(score(base, near), score(base, other));
  EXPECT_GT(score(base, base), score(base, other));
}

TEST(Scoring, CosineOfAVectorWithItselfAndItsNegation) {
  NEED_PRIMS();
  const std::vector<float> v = tst::RandomFloats(200, 21);
  std::vector<float> a = v, b = v, n = v;
  for (float& x : n) x = -x;
  EXPECT_NEAR(CosineScore(a.data(), b.data(), 200), 1.0f, 1e-6);
  // Restores a, since the first call received it through a writable pointer.
  a = v;
  EXPECT_NEAR(CosineScore(a.data(), n.data(), 200), -1.0f, 1e-6);
}

}  // namespace
