/* A host in C: loads the library by name, enrolls two speakers through the
   exports, hands the database image of TRE_SaveTrainDataToMemory to TRD_Init2
   and detects; the last scored embedding is read through slot 10 of the
   instance's table, which no export reaches. The same run in file mode
   (TRD_Init on the saved train.data) must give the same embedding and scores.

     host_embedding      (in a directory whose x/ holds final.mdl.kbin) */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TevrinDll.h"
#include "slot_call.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#define DIM 200
#define RECORD (1 + DIM) /* 32-bit words of one database record */
#define NOT_SCORED (-9999.9f)

static int passed, failed;
static void Check(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

/* ---- the library ---- */
#ifdef _WIN32
static HMODULE lib;
static int OpenLibrary(void) { return (lib = LoadLibraryW(L"TevrinDll.dll")) != NULL; }
static void* Sym(const char* name) { return (void*)GetProcAddress(lib, name); }
static void CloseLibrary(void) { FreeLibrary(lib); }
#define MODEL_NAME L"x\\final.mdl"
#define TRAIN_DATA "x\\train.data"
#else
static void* lib;
static int OpenLibrary(void) {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
  if (n <= 0) return 0;
  path[n] = 0;
  strcpy(strrchr(path, '/') + 1, "libTevrinDll.so");
  return (lib = dlopen(path, RTLD_NOW | RTLD_LOCAL)) != NULL;
}
static void* Sym(const char* name) { return dlsym(lib, name); }
static void CloseLibrary(void) { dlclose(lib); }
#define MODEL_NAME L"x/final.mdl"
#define TRAIN_DATA "x/train.data"
#endif

static struct {
  TevrinHandle (*TRD_Init)(uint32_t, uint32_t, uint32_t);
  TevrinHandle (*TRD_Init2)(uint32_t, uint32_t, uint32_t, const void*, int32_t, const void*, uint32_t,
                            const wchar_t*);
  void (*TRD_StartRecog)(TevrinHandle);
  void (*TRD_Process)(TevrinHandle, const float*, int32_t);
  int32_t (*TRD_GetDetectCount)(TevrinHandle);
  void (*TRD_GetDetect)(TevrinHandle, int32_t, uint32_t*, float*);
  float (*TRD_GetScore)(TevrinHandle, int32_t);
  void (*TRD_Destroy)(TevrinHandle);
  TevrinHandle (*TRE_Init)(uint32_t, uint32_t, uint32_t);
  void (*TRE_StartTrain)(TevrinHandle, int32_t);
  void (*TRE_Process)(TevrinHandle, const float*, int32_t);
  void (*TRE_GetTrainDataReady)(TevrinHandle, uint32_t*);
  void (*TRE_Stop)(TevrinHandle);
  uint32_t (*TRE_GetOutputTrainDataSize)(TevrinHandle);
  int32_t (*TRE_SaveTrainDataToMemory)(TevrinHandle, uint32_t*, uint32_t);
  void (*TRE_Destroy)(TevrinHandle);
} api;

static int LoadApi(void) {
  void** slot = (void**)&api;
  static const char* const names[] = {
      "TRD_Init", "TRD_Init2", "TRD_StartRecog", "TRD_Process", "TRD_GetDetectCount", "TRD_GetDetect",
      "TRD_GetScore", "TRD_Destroy", "TRE_Init", "TRE_StartTrain", "TRE_Process",
      "TRE_GetTrainDataReady", "TRE_Stop", "TRE_GetOutputTrainDataSize", "TRE_SaveTrainDataToMemory",
      "TRE_Destroy"};
  size_t i;
  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
    void* p = Sym(names[i]);
    if (!p) return 0;
    memcpy(&slot[i], &p, sizeof p);
  }
  return 1;
}

/* ---- files and signals ---- */
static int WriteText(const char* path, const char* text) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  fputs(text, f);
  return fclose(f) == 0;
}

static long ReadAll(const char* path, unsigned char* buf, long cap) {
  FILE* f = fopen(path, "rb");
  long n;
  if (!f) return -1;
  n = (long)fread(buf, 1, (size_t)cap, f);
  fclose(f);
  return n;
}

/* 16 kHz bursts of a voiced sound (1.2 s) between near-silences (0.8 s). */
static float* Bursts(int seconds, double pitch, uint32_t seed) {
  const double pi = 3.14159265358979323846;
  const size_t n = (size_t)seconds * 16000;
  float* x = (float*)malloc(n * sizeof(float));
  size_t i;
  if (!x) return NULL;
  for (i = 0; i < n; ++i) {
    const double t = (double)i / 16000;
    const double env = 0.5 + 0.5 * sin(2 * pi * 2.7 * t);
    double v = 0;
    int h;
    for (h = 1; h <= 8; ++h) v += sin(2 * pi * pitch * h * t + h) / h;
    seed = seed * 1664525u + 1013904223u;
    v = 0.15 * env * env * v + 0.002 * ((double)(seed >> 8) / (1 << 23) - 1.0);
    if (fmod(t, 2.0) >= 1.2) v *= 1e-4;
    x[i] = (float)v;
  }
  return x;
}

/* ---- the runs ---- */
static uint32_t Enroll(TevrinHandle e, int32_t id, const float* x, size_t n) {
  uint32_t ready = 0;
  size_t at;
  api.TRE_StartTrain(e, id);
  for (at = 0; at + 1600 <= n && ready == 0; at += 1600) {
    api.TRE_Process(e, x + at, 1600);
    api.TRE_GetTrainDataReady(e, &ready);
  }
  api.TRE_Stop(e);
  return ready;
}

typedef struct Outcome {
  float embedding[DIM];
  float scores[2];
  int32_t detections;
  uint32_t detected;
} Outcome;

static const int32_t kIds[2] = {7, 9};

/* Detects on x and reads the embedding through slot 10; 0 when the handle
   gives no embedding of the right length. */
static int Detect(TevrinHandle d, const float* x, size_t n, Outcome* out) {
  float* v = NULL;
  uint32_t dim = 0, i;
  size_t at;
  float s;
  int zeros = 1;
  api.TRD_StartRecog(d);
  TevrinSlotGetEmbedding(d, &v, &dim);  /* nothing scored yet: zeros */
  if (!v || dim != DIM) return 0;
  for (i = 0; i < DIM; ++i) zeros &= v[i] == 0.0f;
  Check(zeros, "slot 10 holds zeros before the first scored segment");
  for (at = 0; at + 1600 <= n; at += 1600) api.TRD_Process(d, x + at, 1600);
  v = NULL;
  dim = 0;
  TevrinSlotGetEmbedding(d, &v, &dim);
  if (!v || dim != DIM) return 0;
  memcpy(out->embedding, v, sizeof out->embedding);
  for (i = 0; i < 2; ++i) out->scores[i] = api.TRD_GetScore(d, kIds[i]);
  out->detections = api.TRD_GetDetectCount(d);
  out->detected = 0;
  if (out->detections == 1) api.TRD_GetDetect(d, 0, &out->detected, &s);
  return 1;
}

/* The cosine of the embedding with an enrolled vector, in double. */
static double Cosine(const float* a, const float* b) {
  double ab = 0, aa = 0, bb = 0;
  int i;
  for (i = 0; i < DIM; ++i) {
    ab += (double)a[i] * b[i];
    aa += (double)a[i] * a[i];
    bb += (double)b[i] * b[i];
  }
  return ab / sqrt(aa * bb);
}

static const float* VectorOf(const uint32_t* image, int32_t id) {
  uint32_t k;
  for (k = 0; k < image[0]; ++k)
    if ((int32_t)image[1 + k * RECORD] == id) return (const float*)&image[2 + k * RECORD];
  return NULL;
}

int main(void) {
  static unsigned char file[65536];
  uint32_t* image;
  uint32_t size, i;
  float *voiceA, *voiceB, *test;
  TevrinHandle e, d;
  TrdParam p;
  Outcome mem, fil;
  double len = 0;
  long fileSize;

  if (!OpenLibrary() || !LoadApi()) {
    printf("FAILED: the library or one of its exports cannot be loaded\n0 passed, 1 failed\n");
    return 1;
  }
  remove(TRAIN_DATA);
  /* 114-frame batches, 14 kept: a segment at hop 114, then every 100; cosine scores */
  if (!WriteText("x/tre.param", "200\n3000\n30000\n") ||
      !WriteText("x/trd.param", "0\n0\n0\n0\n0\n0.0\n0\n14\n114\n0\n")) {
    printf("FAILED: cannot write the parameter files\n0 passed, 1 failed\n");
    return 1;
  }
  voiceA = Bursts(12, 120, 3);
  voiceB = Bursts(12, 210, 4);
  test = Bursts(3, 120, 33);
  if (!voiceA || !voiceB || !test) return 1;

  e = api.TRE_Init(16000, 1, 1600);
  Check(e != NULL, "TRE_Init");
  if (!e) return 1;
  Check(Enroll(e, 7, voiceA, 12 * 16000) == 1, "speaker 7 is stored");
  Check(Enroll(e, 9, voiceB, 12 * 16000) == 1, "speaker 9 is stored");
  size = api.TRE_GetOutputTrainDataSize(e);
  Check(size == 4 + 2 * RECORD * 4, "the image holds two records");
  image = (uint32_t*)calloc(size / 4 + 1, 4);
  if (!image) return 1;
  Check(api.TRE_SaveTrainDataToMemory(e, image, size) == 1, "TRE_SaveTrainDataToMemory");
  api.TRE_Destroy(e);
  fileSize = ReadAll(TRAIN_DATA, file, sizeof file);
  Check(fileSize == (long)size && memcmp(file, image, size) == 0, "train.data holds the image");
  Check(VectorOf(image, 7) && VectorOf(image, 9), "both ids are in the image");
  if (!VectorOf(image, 7) || !VectorOf(image, 9)) return 1;

  /* memory mode: the image and the weights by name */
  memset(&p, 0, sizeof p);
  p.nFEInOverlapFrames = 14;
  p.nFeatureInFrames = 114;
  d = api.TRD_Init2(16000, 1, 1600, &p, (int32_t)sizeof p, image, size, MODEL_NAME);
  Check(d != NULL, "TRD_Init2 with the image");
  if (!d || !Detect(d, test, 3 * 16000, &mem)) {
    printf("FAILED: no embedding through slot 10 (memory mode)\n");
    return 1;
  }
  api.TRD_Destroy(d);
  Check(mem.scores[0] != NOT_SCORED && mem.scores[1] != NOT_SCORED, "both speakers are scored");
  Check(mem.detections == 1 && mem.detected == 7, "speaker 7 is detected in its own voice");
  for (i = 0; i < DIM; ++i) len += (double)mem.embedding[i] * mem.embedding[i];
  Check(fabs(len - DIM) < 0.01 * DIM, "the embedding has squared length 200");
  /* the scores are this vector's: it is the last scored embedding */
  for (i = 0; i < 2; ++i) {
    const double c = Cosine(mem.embedding, VectorOf(image, kIds[i]));
    if (fabs(c - mem.scores[i]) > 1e-4) printf("id %d: cosine %.6f, score %.6f\n", kIds[i], c, mem.scores[i]);
    Check(fabs(c - mem.scores[i]) <= 1e-4, "the score is the cosine with the slot-10 embedding");
  }

  /* file mode on the saved database: the same run, the same results */
  d = api.TRD_Init(16000, 1, 1600);
  Check(d != NULL, "TRD_Init");
  if (!d || !Detect(d, test, 3 * 16000, &fil)) {
    printf("FAILED: no embedding through slot 10 (file mode)\n");
    return 1;
  }
  api.TRD_Destroy(d);
  Check(memcmp(fil.embedding, mem.embedding, sizeof mem.embedding) == 0, "file mode: the same embedding");
  Check(memcmp(fil.scores, mem.scores, sizeof mem.scores) == 0, "file mode: the same scores");
  Check(fil.detections == mem.detections && fil.detected == mem.detected, "file mode: the same detection");
  printf("scores: 7 %.4f, 9 %.4f\n", mem.scores[0], mem.scores[1]);

  free(image);
  free(voiceA);
  free(voiceB);
  free(test);
  CloseLibrary();
  printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
