#include "TevrinDll.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/tevrin_api.h"
#include "test_util.h"

using namespace KWO_Tevrin_NS;

namespace {

// Records which operation was reached and with what.
struct Calls {
  int slot = -1;
  uint32_t flags = 0;
  const void* ptr = nullptr;
  int64_t a = 0, b = 0;
};

class FakeDetect final : public TevrinDetectAPI {
 public:
  Calls c;
  static int destroyed;
  TevrinDetectAPI* destroy(uint32_t flags) override {
    c.slot = 0;
    c.flags = flags;
    ++destroyed;
    if (flags & 1) {
      this->~FakeDetect();
      alignAllocator::operator delete(this);
    }
    return this;
  }
  uint32_t Init2(uint32_t r, uint32_t, uint32_t, const void* p, int32_t n, const void*, uint32_t,
                 const wchar_t*) override {
    c = {1, 0, p, r, n};
    return r == 16000 ? 0 : 7;
  }
  uint32_t Init(uint32_t r, uint32_t ch, uint32_t, const wchar_t* dir) override {
    c = {2, 0, dir, r, ch};
    return r == 16000 ? 0 : 3;
  }
  int32_t GetParam(TrdParam* out) override { c = {3, 0, out}; return 1; }
  int32_t SetParam(const TrdParam* in) override { c = {4, 0, in}; return 1; }
  void StartRecog() override { c = {5}; }
  void Process(const float* s, int32_t n, int32_t f) override { c = {6, 0, s, n, f}; }
  int32_t GetDetectCount() override { c = {7}; return 1; }
  void GetDetect(int32_t i, uint32_t* id, float* sc) override { c = {8, 0, id, i, sc ? 1 : 0}; }
  float GetScore(int32_t id) override { c = {9, 0, nullptr, id}; return 0.25f; }
  void GetEmbedding(float** v, uint32_t*) override { c = {10, 0, v}; }
  void Stop() override { c = {11}; }
};
int FakeDetect::destroyed = 0;

class FakeEnroll final : public TevrinEnrollAPI {
 public:
  Calls c;
  TevrinEnrollAPI* destroy(uint32_t flags) override {
    c.slot = 0;
    c.flags = flags;
    if (flags & 1) {
      this->~FakeEnroll();
      alignAllocator::operator delete(this);
    }
    return this;
  }
  uint32_t Init2(uint32_t, uint32_t, uint32_t, const void* p, int32_t, const void*, uint32_t,
                 const wchar_t*) override { c = {1, 0, p}; return 0; }
  uint32_t Init(uint32_t, uint32_t, uint32_t, const wchar_t* d) override { c = {2, 0, d}; return 0; }
  int32_t GetParam(TreParam* out) override { c = {3, 0, out}; return 1; }
  int32_t SetParam(const TreParam* in) override { c = {4, 0, in}; return 1; }
  int32_t GetTrainIdCount() override { c = {5}; return 2; }
  int32_t GetTrainIdByIndex(int32_t i) override { c = {6, 0, nullptr, i}; return 40 + i; }
  void StartTrain(int32_t id) override { c = {7, 0, nullptr, id}; }
  void Process(const float* s, int32_t n, int32_t f) override { c = {8, 0, s, n, f}; }
  void GetTrainDataReady(uint32_t* o) override { c = {9, 0, o}; }
  void Stop() override { c = {10}; }
  uint32_t GetOutputTrainDataSize() override { c = {11}; return 1234; }
  int32_t SaveTrainDataToMemory(uint32_t* b, uint32_t n) override { c = {12, 0, b, n}; return 1; }
};

template <class T>
T* Make() {
  void* m = T::operator new(sizeof(T), 0, MakeAllocTag("TEST"), 64);
  return ::new (m) T();
}

TEST(Exports, NullHandlesGetTheirFixedAnswers) {
  TrdParam tp{};
  TreParam rp{};
  uint32_t id = 0, ready = 0, buf[4] = {};
  float score = 0, x[4] = {};
  EXPECT_EQ(TRD_GetParam(nullptr, &tp), 0);
  EXPECT_EQ(TRD_SetParam(nullptr, &tp), 0);
  EXPECT_EQ(TRE_GetParam(nullptr, &rp), 0);
  EXPECT_EQ(TRE_SetParam(nullptr, &rp), 0);
  EXPECT_EQ(TRD_GetDetectCount(nullptr), 0);
  EXPECT_EQ(TRD_GetScore(nullptr, 1), -9999.0f);
  EXPECT_EQ(TRE_GetTrainIdCount(nullptr), 0);
  EXPECT_EQ(TRE_GetTrainIdByIndex(nullptr, 0), -1);
  EXPECT_EQ(TRE_GetOutputTrainDataSize(nullptr), 0u);
  EXPECT_EQ(TRE_SaveTrainDataToMemory(nullptr, buf, 16), 0);
  // the ones without a result just return
  TRD_StartRecog(nullptr);
  TRD_Process(nullptr, x, 4);
  TRD_Process2(nullptr, x, 4, 1);
  TRD_GetDetect(nullptr, 0, &id, &score);
  TRD_Stop(nullptr);
  TRD_Destroy(nullptr);
  TRE_StartTrain(nullptr, 3);
  TRE_Process(nullptr, x, 4);
  TRE_Process2(nullptr, x, 4, 1);
  TRE_GetTrainDataReady(nullptr, &ready);
  TRE_Stop(nullptr);
  TRE_Destroy(nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(ready, 0u);
}

TEST(Exports, GetScoreWritesItsDebugLineBeforeLookingAtTheHandle) {
  tst::DebugCapture cap;
  EXPECT_EQ(TRD_GetScore(nullptr, 5), -9999.0f);
  EXPECT_EQ(cap.text(), L"pIns=0x00000000, nId=5");
  cap.clear();
  FakeDetect* d = Make<FakeDetect>();
  const unsigned low = static_cast<unsigned>(reinterpret_cast<uintptr_t>(d) & 0xFFFFFFFFu);
  EXPECT_EQ(TRD_GetScore(d, -3), 0.25f);
  wchar_t want[64];
  swprintf(want, 64, L"pIns=0x%08X, nId=-3", low);
  EXPECT_EQ(cap.text(), want);
  TRD_Destroy(d);
}

TEST(Exports, RecordPointersAreCheckedBeforeTheInstance) {
  FakeDetect* d = Make<FakeDetect>();
  EXPECT_EQ(TRD_GetParam(d, nullptr), 0);
  EXPECT_EQ(TRD_SetParam(d, nullptr), 0);
  EXPECT_EQ(d->c.slot, -1);
  TrdParam p{};
  EXPECT_EQ(TRD_GetParam(d, &p), 1);
  EXPECT_EQ(d->c.slot, 3);
  EXPECT_EQ(d->c.ptr, &p);
  TRD_Destroy(d);
}

TEST(Exports, EachExportReachesItsSlotWithTheArgumentsUnchanged) {
  FakeDetect* d = Make<FakeDetect>();
  const float* far = reinterpret_cast<const float*>(uintptr_t{0x123456789AB0});
  TRD_StartRecog(d);
  EXPECT_EQ(d->c.slot, 5);
  TRD_Process(d, far, 320);
  EXPECT_EQ(d->c.slot, 6);
  EXPECT_EQ(d->c.ptr, far);
  EXPECT_EQ(d->c.a, 320);
  EXPECT_EQ(d->c.b, 0);  // bFlag forced to 0
  TRD_Process2(d, far, 5, -1);
  EXPECT_EQ(d->c.b, -1);
  EXPECT_EQ(TRD_GetDetectCount(d), 1);
  uint32_t id;
  float score;
  TRD_GetDetect(d, 2, &id, &score);
  EXPECT_EQ(d->c.slot, 8);
  EXPECT_EQ(d->c.a, 2);
  EXPECT_EQ(d->c.ptr, &id);
  TRD_Stop(d);
  EXPECT_EQ(d->c.slot, 11);
  TRD_Destroy(d);

  FakeEnroll* e = Make<FakeEnroll>();
  EXPECT_EQ(TRE_GetTrainIdCount(e), 2);
  EXPECT_EQ(TRE_GetTrainIdByIndex(e, 1), 41);
  TRE_StartTrain(e, 9);
  EXPECT_EQ(e->c.slot, 7);
  EXPECT_EQ(e->c.a, 9);
  // a samples pointer above 4 GiB reaches Process unchanged
  TRE_Process2(e, far, 160, 1);
  EXPECT_EQ(e->c.slot, 8);
  EXPECT_EQ(e->c.ptr, far);
  EXPECT_EQ(e->c.a, 160);
  EXPECT_EQ(e->c.b, 1);
  TRE_Process(e, far, 16);
  EXPECT_EQ(e->c.b, 0);
  uint32_t ready;
  TRE_GetTrainDataReady(e, &ready);
  EXPECT_EQ(e->c.slot, 9);
  TRE_Stop(e);
  EXPECT_EQ(e->c.slot, 10);
  EXPECT_EQ(TRE_GetOutputTrainDataSize(e), 1234u);
  uint32_t buf[2];
  EXPECT_EQ(TRE_SaveTrainDataToMemory(e, buf, 8), 1);
  EXPECT_EQ(e->c.slot, 12);
  EXPECT_EQ(e->c.a, 8);
  TreParam rp{};
  EXPECT_EQ(TRE_SetParam(e, &rp), 1);
  EXPECT_EQ(e->c.slot, 4);
  TRE_Destroy(e);
}

// Calls virtual-table slot n of an object directly, as a host may.
template <class R, class... A>
R CallSlot(void* obj, int n, A... args) {
  void** vtable = *static_cast<void***>(obj);
  return reinterpret_cast<R (*)(void*, A...)>(vtable[n])(obj, args...);
}

TEST(Interfaces, VirtualTablesHoldExactlyTheSlotsInOrder) {
  FakeDetect* d = Make<FakeDetect>();
  const struct { int slot; } detectSlots[] = {{5}, {7}, {9}, {11}};
  for (auto s : detectSlots) {
    if (s.slot == 9) CallSlot<float>(d, 9, int32_t{4});
    else if (s.slot == 7) CallSlot<int32_t>(d, 7);
    else CallSlot<void>(d, s.slot);
    EXPECT_EQ(d->c.slot, s.slot);
  }
  float* vec = nullptr;
  uint32_t dim = 0;
  CallSlot<void>(d, 10, &vec, &dim);  // GetEmbedding is reached only this way
  EXPECT_EQ(d->c.slot, 10);
  EXPECT_EQ(d->c.ptr, &vec);
  CallSlot<void>(d, 6, static_cast<const float*>(nullptr), int32_t{3}, int32_t{1});
  EXPECT_EQ(d->c.slot, 6);
  EXPECT_EQ(d->c.a, 3);
  EXPECT_EQ(CallSlot<uint32_t>(d, 2, 16000u, 1u, 160u, static_cast<const wchar_t*>(L"")), 0u);
  EXPECT_EQ(d->c.slot, 2);
  CallSlot<void*>(d, 0, 0u);  // destroy without releasing
  EXPECT_EQ(d->c.slot, 0);
  CallSlot<void*>(d, 0, 1u);  // now release

  FakeEnroll* e = Make<FakeEnroll>();
  EXPECT_EQ(CallSlot<int32_t>(e, 5), 2);
  EXPECT_EQ(CallSlot<int32_t>(e, 6, int32_t{3}), 43);
  CallSlot<void>(e, 10);
  EXPECT_EQ(e->c.slot, 10);
  EXPECT_EQ(CallSlot<uint32_t>(e, 11), 1234u);
  EXPECT_EQ(CallSlot<int32_t>(e, 12, static_cast<uint32_t*>(nullptr), 4u), 1);
  EXPECT_EQ(e->c.slot, 12);
  CallSlot<void*>(e, 0, 1u);
}

TEST(Factories, FailedInitDestroysTheObjectAndYieldsNull) {
  FakeDetect::destroyed = 0;
  FakeDetect* ok = CreateInstance<FakeDetect>(MakeAllocTag("TEVD"), [](FakeDetect* o) {
    return o->Init(16000, 1, 160, L"");
  });
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ok) % 64, 0u);
  EXPECT_EQ(FakeDetect::destroyed, 0);
  FakeDetect* bad = CreateInstance<FakeDetect>(MakeAllocTag("TEVD"), [](FakeDetect* o) {
    return o->Init(44100, 1, 160, L"");
  });
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(FakeDetect::destroyed, 1);  // ASan sees a leak if the memory stayed
  TRD_Destroy(ok);
}

TEST(Factories, InitExportsGiveNullWhenNoInstanceCanBeMade) {
  EXPECT_EQ(TRD_Init(44100, 1, 160), nullptr);
  EXPECT_EQ(TRD_Init(16000, 2, 160), nullptr);
  EXPECT_EQ(TRE_Init(22050, 1, 160), nullptr);
}

}  // namespace
