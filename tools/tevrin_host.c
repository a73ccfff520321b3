/* tevrin_host: a host program of TevrinDll. It loads the library at run time,
   enrolls speakers from recordings and then detects them in other recordings,
   printing the scores as they change.

     tevrin_host [options] [--enroll ID FILE...]... [--detect FILE...]

   The library works in file mode: it reads and writes its files in the
   directory "x" below the current directory (weights final.mdl.kbin,
   parameters trd.param and tre.param, speaker database train.data).

   Input: mono recordings. With libsndfile (Linux build) any format it reads
   (WAV, FLAC, ...); always raw little-endian float32 for names ending in
   .f32 or .raw, at the rate given by --rate. All files of a run share one
   rate.

   Exit status: 0 success, 1 a run failed (an enrollment without embedding,
   a detection without a scored segment), 2 bad command line or set-up. */
#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "TevrinDll.h"

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#define getcwd _getcwd
#define SEP "\\"
#else
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>
#define SEP "/"
#endif
#ifdef TEVRIN_HOST_SNDFILE
#include <sndfile.h>
#endif

enum { kExitOk = 0, kExitRunFailed = 1, kExitSetup = 2 };
enum { kMaxSpeakers = 64, kMaxFiles = 256, kMaxIds = 1024 };
/* Compared with ==, so it must be the very float the library returns. The f suffix matters: the
   double -9999.9 differs from its nearest float and would not match. */
#define NOT_SCORED (-9999.9f)
#define NOT_ENROLLED (-9999.0f)

static void Fail(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs("tevrin_host: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

/* ---- the library, loaded by name ---- */

typedef struct Api {
  TevrinHandle (*TRD_Init)(uint32_t, uint32_t, uint32_t);
  void (*TRD_StartRecog)(TevrinHandle);
  void (*TRD_Process)(TevrinHandle, const float*, int32_t);
  int32_t (*TRD_GetDetectCount)(TevrinHandle);
  void (*TRD_GetDetect)(TevrinHandle, int32_t, uint32_t*, float*);
  float (*TRD_GetScore)(TevrinHandle, int32_t);
  void (*TRD_Stop)(TevrinHandle);
  void (*TRD_Destroy)(TevrinHandle);
  TevrinHandle (*TRE_Init)(uint32_t, uint32_t, uint32_t);
  int32_t (*TRE_GetParam)(TevrinHandle, TreParam*);
  int32_t (*TRE_GetTrainIdCount)(TevrinHandle);
  int32_t (*TRE_GetTrainIdByIndex)(TevrinHandle, int32_t);
  void (*TRE_StartTrain)(TevrinHandle, int32_t);
  void (*TRE_Process)(TevrinHandle, const float*, int32_t);
  void (*TRE_GetTrainDataReady)(TevrinHandle, uint32_t*);
  void (*TRE_Stop)(TevrinHandle);
  void (*TRE_Destroy)(TevrinHandle);
} Api;

#ifdef _WIN32
typedef HMODULE Lib;
static Lib LibOpen(const char* path) {
  if (!path) return LoadLibraryW(L"TevrinDll.dll"); /* the executable's directory first */
  wchar_t wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, MAX_PATH)) return NULL;
  return LoadLibraryW(wide);
}
static void* LibSym(Lib l, const char* name) { return (void*)GetProcAddress(l, name); }
static void LibClose(Lib l) { FreeLibrary(l); }
static const char* LibDefault(void) { return "TevrinDll.dll"; }
#else
typedef void* Lib;
static char g_libPath[4096];
static Lib LibOpen(const char* path) {
  if (path) return dlopen(path, RTLD_NOW | RTLD_LOCAL);
  /* beside the executable first, then the usual search path */
  ssize_t n = readlink("/proc/self/exe", g_libPath, sizeof g_libPath - 32);
  /* readlink writes no terminator, hence the store at g_libPath[n]. The 32 bytes held back leave
     room for that zero and for the library name, which needs 15 characters and a zero after the
     last slash. */
  if (n > 0) {
    g_libPath[n] = 0;
    char* slash = strrchr(g_libPath, '/');
    if (slash) {
      strcpy(slash + 1, "libTevrinDll.so");
      Lib l = dlopen(g_libPath, RTLD_NOW | RTLD_LOCAL);
      if (l) return l;
    }
  }
  return dlopen("libTevrinDll.so", RTLD_NOW | RTLD_LOCAL);
}
static void* LibSym(Lib l, const char* name) { return dlsym(l, name); }
static void LibClose(Lib l) { dlclose(l); }
static const char* LibDefault(void) { return "libTevrinDll.so"; }
#endif

static int LoadApi(Lib lib, Api* api) {
  /* Each row pairs an export's name with the address of its Api field, both made from one token:
     E(TRD_Stop) gives "TRD_Stop" and &api->TRD_Stop. A field added to Api needs a row here too, or
     it stays uninitialised and its first call jumps to a garbage address. */
  struct {
    const char* name;
    void** slot;
  } table[] = {
#define E(n) {#n, (void**)&api->n}
      E(TRD_Init),       E(TRD_StartRecog),        E(TRD_Process),           E(TRD_GetDetectCount),
      E(TRD_GetDetect),  E(TRD_GetScore),          E(TRD_Stop),              E(TRD_Destroy),
      E(TRE_Init),       E(TRE_GetParam),          E(TRE_GetTrainIdCount),   E(TRE_GetTrainIdByIndex),
      E(TRE_StartTrain), E(TRE_Process),           E(TRE_GetTrainDataReady), E(TRE_Stop),
      E(TRE_Destroy),
#undef E
  };
  for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
    *table[i].slot = LibSym(lib, table[i].name);
    if (!*table[i].slot) {
      Fail("the library has no export %s: not a TevrinDll build", table[i].name);
      return 0;
    }
  }
  return 1;
}

/* ---- time ---- */

static double Seconds(void) {
#ifdef _WIN32
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return (double)c.QuadPart / (double)f.QuadPart;
#else
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
#endif
}

/* ---- audio files ---- */

typedef struct Source {
  /* After a successful SourceOpen exactly one handle is set: raw for names ending in .f32 or .raw,
     snd for the rest. SourceRead and SourceClose choose by that, so the other one must stay NULL. */
  FILE* raw;
#ifdef TEVRIN_HOST_SNDFILE
  SNDFILE* snd;
#endif
  uint32_t rate;
  int64_t frames;
} Source;

static int EndsWith(const char* s, const char* tail) {
  size_t a = strlen(s), b = strlen(tail);
  /* The length test comes first because s + a - b would otherwise point before the string. Case
     counts: "x.raw" matches ".raw", "x.RAW" does not. */
  return a >= b && strcmp(s + a - b, tail) == 0;
}

static int IsRaw(const char* path) { return EndsWith(path, ".f32") || EndsWith(path, ".raw"); }

/* Opens a recording; rawRate is the rate of raw files. */
static int SourceOpen(Source* s, const char* path, uint32_t rawRate) {
  /* Clearing first leaves the unused handle NULL. A path that fails after opening closes the
     handle itself but leaves the field set, so SourceClose may only follow a successful open;
     otherwise the file would be closed twice. */
  memset(s, 0, sizeof *s);
  if (IsRaw(path)) {
    s->raw = fopen(path, "rb");
    if (!s->raw) {
      Fail("cannot open %s: %s", path, strerror(errno));
      return 0;
    }
    struct stat st;
    /* The size must divide by 4, the bytes of one sample: 64000 bytes give 16000 frames, 1 s at
       the default rate, while 64002 bytes are refused. */
    if (fstat(fileno(s->raw), &st) != 0 || st.st_size % 4 != 0) {
      Fail("%s: raw input must be whole little-endian float32 samples", path);
      fclose(s->raw);
      return 0;
    }
    s->rate = rawRate;
    s->frames = (int64_t)(st.st_size / 4);
    return 1;
  }
#ifdef TEVRIN_HOST_SNDFILE
  SF_INFO info;
  /* libsndfile wants the format field to be zero when it opens a file for reading; it then fills
     info from the header. */
  memset(&info, 0, sizeof info);
  s->snd = sf_open(path, SFM_READ, &info);
  if (!s->snd) {
    Fail("cannot read %s: %s", path, sf_strerror(NULL));
    return 0;
  }
  if (info.channels != 1) {
    Fail("%s has %d channels: the library takes mono input only (sox IN -c 1 OUT)", path,
         info.channels);
    sf_close(s->snd);
    return 0;
  }
  if (info.samplerate <= 0) {
    Fail("%s: no sample rate", path);
    sf_close(s->snd);
    return 0;
  }
  s->rate = (uint32_t)info.samplerate;
  s->frames = (int64_t)info.frames;
  return 1;
#else
  Fail("%s: this build reads raw float32 files only (.f32 or .raw)", path);
  return 0;
#endif
}

/* Reads up to n samples; returns the count, 0 at the end, -1 on damaged data. */
static int32_t SourceRead(Source* s, float* buf, int32_t n) {
  int32_t got;
#ifdef TEVRIN_HOST_SNDFILE
  if (s->snd)
    got = (int32_t)sf_read_float(s->snd, buf, n);
  else
#endif
    got = (int32_t)fread(buf, 4, (size_t)n, s->raw);
  /* One NaN or infinity rejects the whole block, so no part of it reaches the library. Only the
     first got samples are checked, since a short last block leaves older data behind them in buf. */
  for (int32_t i = 0; i < got; ++i)
    if (!isfinite(buf[i])) return -1;
  return got;
}

static void SourceClose(Source* s) {
  if (s->raw) fclose(s->raw);
#ifdef TEVRIN_HOST_SNDFILE
  if (s->snd) sf_close(s->snd);
#endif
  memset(s, 0, sizeof *s);
}

/* ---- checks before Init, which only answers with a null handle ---- */

static int IsDir(const char* p) {
  struct stat st;
  return stat(p, &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}
static int IsNonEmptyFile(const char* p) {
  struct stat st;
  return stat(p, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0;
}

/* main creates an enrollment instance even when it only detects, because the ids are listed
   through it, so tre.param is required in both cases. trd.param matters only with test files. A
   missing train.data is no error here, as enrollment writes it. */
static int CheckModelDir(int needTrd) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, ".");
  if (!IsDir("x")) {
    Fail("no model directory \"x\" in the current directory %s.\n"
         "  The library reads its files from x: final.mdl.kbin (network weights), trd.param\n"
         "  and tre.param (parameters) and train.data (speakers, written by enrollment).\n"
         "  Run the host where x is, or make one with tools/make-demo-data.sh.",
         cwd);
    return 0;
  }
  if (!IsNonEmptyFile("x" SEP "final.mdl.kbin")) {
    Fail("the weight file x" SEP "final.mdl.kbin is missing or empty (in %s).\n"
         "  The networks read their weights from it; copy the build's bin" SEP "demo.mdl.kbin\n"
         "  there, or make one with weight_writer -o x" SEP "final.mdl.kbin --demo.",
         cwd);
    return 0;
  }
  if (!IsNonEmptyFile("x" SEP "tre.param")) {
    Fail("the enrollment parameter file x" SEP "tre.param is missing or empty (in %s).\n"
         "  It holds three numbers, one a line: nMinDataCount, nMinTrainMs, nMaxTrainMs\n"
         "  (for example 500, 5000, 30000); the host needs it to enroll and to list the\n"
         "  enrolled ids.",
         cwd);
    return 0;
  }
  if (needTrd && !IsNonEmptyFile("x" SEP "trd.param")) {
    Fail("the detection parameter file x" SEP "trd.param is missing or empty (in %s).\n"
         "  It holds ten numbers, one a line: nFeatureDataDropMs, nMinDataCount,\n"
         "  nMaxDataCount, nShiftDataCount, nLowDataCount, fScoreThreshold, nScoreMethod,\n"
         "  nFEInOverlapFrames, nFeatureInFrames, nUseTrt (for example 0 100 100 0 0 0.5 1 14 114 0).",
         cwd);
    return 0;
  }
  return 1;
}

static int CheckRate(uint32_t rate, const char* what) {
  /* 48000 passes as 3 x 16000; 44100 leaves a remainder of 12100 and fails. Zero needs its own
     test because 0 % 16000 is 0. The upper limit is 48 x 16000. */
  if (rate == 0 || rate % 16000 != 0 || rate > 768000) {
    Fail("%s: %u Hz is not supported: the library takes 16000 Hz or a whole multiple of it\n"
         "  (32000, 48000, ...). Resample first, e.g. sox IN -r 16000 OUT.",
         what, (unsigned)rate);
    return 0;
  }
  return 1;
}

/* ---- command line ---- */

typedef struct Speaker {
  int32_t id;
  int first, count; /* range of files[] */
} Speaker;

typedef struct Options {
  const char* lib;
  uint32_t rawRate;
  /* Stays 0 without --block; main then sets it to a tenth of the rate, which is not known during
     parsing. */
  int32_t block;
  int changesOnly, timing;
  Speaker speakers[kMaxSpeakers];
  int nSpeakers;
  const char* files[kMaxFiles]; /* enrollment files, then test files */
  int nFiles;
  int firstTest, nTests;
} Options;

static int Usage(void) {
  fprintf(stderr,
          "usage: tevrin_host [options] [--enroll ID FILE...]... [--detect FILE...]\n"
          "  --enroll ID FILE...  train speaker ID (0 or more) on the files, in order\n"
          "  --detect FILE...     detect the enrolled speakers in each file\n"
          "  --rate HZ            rate of raw float32 files (.f32, .raw); default 16000\n"
          "  --block N            samples per call (frameSamples); default rate/10\n"
          "  --changes            print a score line only when the best id changes\n"
          "  --time               print processing times and the real-time factor\n"
          "  --lib PATH           the library to load (default %s beside the host)\n"
          "The model directory is ./x (final.mdl.kbin, trd.param, tre.param, train.data).\n",
          LibDefault());
  return kExitSetup;
}

static int ParseLong(const char* s, long lo, long hi, long* out) {
  if (!s || !*s) return 0;
  char* end = NULL;
  /* strtol leaves errno alone on success, so an old value must be cleared for the overflow test to
     mean anything. A nonzero *end is unparsed text: "12x" stops at the x and is refused. On
     failure *out is not written. */
  errno = 0;
  long v = strtol(s, &end, 10);
  if (errno || *end || v < lo || v > hi) return 0;
  *out = v;
  return 1;
}

static int AddFile(Options* o, const char* f) {
  if (o->nFiles >= kMaxFiles) {
    Fail("more than %d files", kMaxFiles);
    return 0;
  }
  o->files[o->nFiles++] = f;
  return 1;
}

static int ParseArgs(int argc, char** argv, Options* o) {
  memset(o, 0, sizeof *o);
  o->rawRate = 16000;
  /* -1 marks --detect as not yet seen; 0 cannot, because it is a valid index when no enrollment
     file came before. */
  o->firstTest = -1;
  int mode = 0; /* 1 enrollment files, 2 test files */
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    long v;
    if (strcmp(a, "--enroll") == 0) {
      if (o->nSpeakers >= kMaxSpeakers) return Fail("more than %d speakers", kMaxSpeakers), 0;
      if (!ParseLong(i + 1 < argc ? argv[i + 1] : NULL, 0, INT32_MAX, &v))
        return Fail("--enroll takes an id from 0 to %d", INT32_MAX), 0;
      ++i;
      Speaker* s = &o->speakers[o->nSpeakers++];
      s->id = (int32_t)v;
      /* Names are appended to one shared array, so a speaker's range opens at the current end and
         grows through count. With 2 files already stored, "--enroll 7 a.wav b.wav" gives first 2
         and count 2. */
      s->first = o->nFiles;
      mode = 1;
    } else if (strcmp(a, "--detect") == 0) {
      if (o->firstTest >= 0) return Fail("--detect given twice"), 0;
      o->firstTest = o->nFiles;
      mode = 2;
    } else if (strcmp(a, "--rate") == 0) {
      if (!ParseLong(i + 1 < argc ? argv[++i] : NULL, 1, 768000, &v))
        return Fail("--rate takes a rate in Hz"), 0;
      o->rawRate = (uint32_t)v;
    } else if (strcmp(a, "--block") == 0) {
      if (!ParseLong(i + 1 < argc ? argv[++i] : NULL, 1, 65536, &v))
        return Fail("--block takes 1 to 65536 samples"), 0;
      o->block = (int32_t)v;
    } else if (strcmp(a, "--lib") == 0) {
      if (i + 1 >= argc) return Fail("--lib takes a path"), 0;
      o->lib = argv[++i];
    } else if (strcmp(a, "--changes") == 0) {
      o->changesOnly = 1;
    } else if (strcmp(a, "--time") == 0) {
      o->timing = 1;
    } else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      return 0;
    } else if (a[0] == '-' && a[1] == '-') {
      return Fail("unknown option %s", a), 0;
    } else if (mode == 0) {
      return Fail("%s: a file must follow --enroll ID or --detect", a), 0;
    } else {
      if (!AddFile(o, a)) return 0;
      if (mode == 1) o->speakers[o->nSpeakers - 1].count++;
    }
  }
  for (int k = 0; k < o->nSpeakers; ++k)
    if (o->speakers[k].count == 0) return Fail("--enroll %d has no file", o->speakers[k].id), 0;
  if (o->firstTest >= 0) o->nTests = o->nFiles - o->firstTest;
  /* With the check for empty speakers above, passing this test means at least one file is listed,
     so a successful FindRate gives a nonzero rate to divide by. */
  if (o->nSpeakers == 0 && o->nTests == 0) return Fail("nothing to do"), 0;
  return 1;
}

/* The common rate of all files, checked. */
static int FindRate(const Options* o, uint32_t* rate) {
  *rate = 0;
  /* Opening every file once up front finds a missing file or an unsupported rate before the
     library is loaded and a speaker stored. Samples are not read here, so damaged ones show only
     during the run. */
  for (int i = 0; i < o->nFiles; ++i) {
    Source s;
    if (!SourceOpen(&s, o->files[i], o->rawRate)) return 0;
    uint32_t r = s.rate;
    SourceClose(&s);
    if (!CheckRate(r, o->files[i])) return 0;
    if (*rate && r != *rate) {
      Fail("%s is at %u Hz, %s at %u Hz: one run takes one rate", o->files[i], (unsigned)r,
           o->files[0], (unsigned)*rate);
      return 0;
    }
    *rate = r;
  }
  return 1;
}

/* ---- enrollment ---- */

/* Feeds the files of one speaker to a training run; returns the ready state
   (1 stored, 2 gave up, 0 ran out of audio) or -1 on a read error. */
static int TrainSpeaker(const Api* api, TevrinHandle h, const Options* o, const Speaker* sp,
                        float* buf, double* audioSec) {
  /* The total behind audioSec grows by samples, and main divides it by the rate. A read error
     returns before the addition and leaves it unchanged. */
  uint32_t ready = 0;
  int64_t fed = 0;
  api->TRE_StartTrain(h, sp->id);
  /* Both loops end once ready leaves 0, so later files may go unopened: if a result comes after 8
     s of a 10 s file, 8 s are fed and the next file is not touched. */
  for (int f = sp->first; f < sp->first + sp->count && ready == 0; ++f) {
    Source s;
    if (!SourceOpen(&s, o->files[f], o->rawRate)) {
      api->TRE_Stop(h);
      return -1;
    }
    int32_t n = 0;
    /* ready is tested before SourceRead, so no block is read and then dropped. n keeps its last
       positive count in that case, which lets n < 0 after the loop mean damaged data alone. */
    while (ready == 0 && (n = SourceRead(&s, buf, o->block)) > 0) {
      api->TRE_Process(h, buf, n);
      fed += n;
      api->TRE_GetTrainDataReady(h, &ready);
    }
    SourceClose(&s);
    if (n < 0) {
      Fail("%s: damaged samples (not finite numbers)", o->files[f]);
      api->TRE_Stop(h);
      return -1;
    }
  }
  /* Every way out stops the run begun by TRE_StartTrain, since main goes on to use the same handle
     for the next speaker and for ListIds. */
  api->TRE_Stop(h);
  *audioSec += (double)fed;
  return (int)ready;
}

/* Lists the enrolled ids through an enrollment instance in its idle state. */
static int ListIds(const Api* api, TevrinHandle h, int32_t* ids) {
  int32_t n = api->TRE_GetTrainIdCount(h);
  /* The caller's array has kMaxIds entries, and DetectFile sizes its score arrays the same way.
     Ids past that limit are neither listed nor scored. */
  if (n > kMaxIds) n = kMaxIds;
  int count = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t id = api->TRE_GetTrainIdByIndex(h, i);
    if (id >= 0) ids[count++] = id;
  }
  return count;
}

/* ---- detection ---- */

typedef struct IdStats {
  double sum;
  int wins;
} IdStats;

static void PrintScores(const int32_t* ids, const float* sc, int n) {
  for (int k = 0; k < n; ++k) {
    if (sc[k] == NOT_SCORED)
      printf("  %d: -", ids[k]);
    else
      printf("  %d: %.4f", ids[k], sc[k]);
  }
  printf("\n");
}

/* Runs one recognition over a file; returns the number of scored segments or
   -1 on a read error. */
static int DetectFile(const Api* api, TevrinHandle h, const Options* o, const char* path,
                      const int32_t* ids, int nIds, float* buf, int32_t* verdict, double* audio) {
  float prev[kMaxIds], cur[kMaxIds];
  IdStats st[kMaxIds];
  int none = 0, segments = 0;
  /* Starts at a value that neither an id nor -1 can equal, so --changes prints the first segment
     in every case. With 64 bits a large uint32_t id cannot turn negative and pass for no
     detection. */
  int64_t prevBest = -2; /* -1 stands for no detection */
  Source s;
  if (!SourceOpen(&s, path, o->rawRate)) return -1;
  printf("detect %s (%.2f s)\n", path, (double)s.frames / s.rate);
  memset(st, 0, sizeof st);
  /* Blocks for which the library still reports this marker for each id compare as unchanged, so
     they do not count as segments. */
  for (int k = 0; k < nIds; ++k) prev[k] = NOT_SCORED;
  /* For 300 s at 16000 Hz, 4800000 frames, a line appears about every 480000 samples or 30 s. It
     goes to stderr, which keeps stdout to the results. */
  const int progress = s.frames > 120 * (int64_t)s.rate; /* long inputs only */
  int64_t fed = 0, nextProgress = s.frames / 10;
  api->TRD_StartRecog(h);
  int32_t n = 0;
  while ((n = SourceRead(&s, buf, o->block)) > 0) {
    api->TRD_Process(h, buf, n);
    fed += n;
    int changed = 0;
    for (int k = 0; k < nIds; ++k) {
      cur[k] = api->TRD_GetScore(h, ids[k]);
      if (cur[k] != prev[k]) changed = 1;
    }
    if (progress && fed >= nextProgress) {
      fprintf(stderr, "  ... %.0f%% (%.0f s)\n", 100.0 * (double)fed / (double)s.frames,
              (double)fed / s.rate);
      nextProgress += s.frames / 10;
    }
    /* A changed score is the only sign of a new segment used here, so several results within one
       block count once. The detections are queried only after a change. */
    if (!changed) continue;
    ++segments;
    int64_t best = -1;
    float bestScore = 0;
    if (api->TRD_GetDetectCount(h) > 0) {
      uint32_t id = 0;
      api->TRD_GetDetect(h, 0, &id, &bestScore);
      best = id;
    }
    for (int k = 0; k < nIds; ++k) {
      if (cur[k] == NOT_SCORED) continue;
      st[k].sum += cur[k];
      if (ids[k] == best) st[k].wins++;
    }
    if (best < 0) ++none;
    if (!o->changesOnly || best != prevBest) {
      if (best >= 0)
        printf("  %7.2f s  best %lld (%.4f)  scores", (double)fed / s.rate, (long long)best,
               bestScore);
      else
        printf("  %7.2f s  best none         scores", (double)fed / s.rate);
      PrintScores(ids, cur, nIds);
    }
    prevBest = best;
    memcpy(prev, cur, sizeof(float) * (size_t)nIds);
  }
  /* Stopping and closing come before the damage test, so both outcomes leave the recognition
     stopped and the file closed; main reuses the handle for the next file. */
  api->TRD_Stop(h);
  SourceClose(&s);
  *audio += (double)fed;
  if (n < 0) {
    Fail("%s: damaged samples (not finite numbers)", path);
    return -1;
  }
  /* summary of the file: the id detected in most segments */
  int top = -1;
  /* Segments without a detection do not compete: 1 win among 10 segments already gives that id the
     verdict. The strict > keeps the earlier id on a tie, so wins of 2, 5 and 5 choose the second
     id. */
  for (int k = 0; k < nIds; ++k)
    if (st[k].wins > 0 && (top < 0 || st[k].wins > st[top].wins)) top = k;
  *verdict = top >= 0 ? ids[top] : -1;
  printf("  summary: %d segment%s scored; detected", segments, segments == 1 ? "" : "s");
  for (int k = 0; k < nIds; ++k)
    if (st[k].wins) printf(" %d in %d,", ids[k], st[k].wins);
  printf(" none in %d; mean", none);
  for (int k = 0; k < nIds; ++k)
    printf(" %d: %.4f", ids[k], segments ? st[k].sum / segments : 0.0);
  if (top >= 0)
    printf("; verdict %d\n", ids[top]);
  else
    printf("; verdict none\n");
  return segments;
}

int main(int argc, char** argv) {
  Options o;
  /* Arguments, files, rate and model directory are checked before the library is loaded. Up to
     that point nothing is held, so a plain return is enough. */
  if (!ParseArgs(argc, argv, &o)) return Usage();
  uint32_t rate;
  if (!FindRate(&o, &rate)) return kExitSetup;
  if (o.block == 0) o.block = (int32_t)(rate / 10);
  /* A block must yield at least one sample at 16 kHz. At 48000 Hz a block of 2 gives 32000 < 48000
     and is refused; 3 gives 48000 and passes. */
  if ((int64_t)o.block * 16000 < (int64_t)rate) {
    Fail("--block %d is below one 16 kHz sample at %u Hz", o.block, (unsigned)rate);
    return kExitSetup;
  }
  if (!CheckModelDir(o.nTests > 0)) return kExitSetup;

  Lib lib = LibOpen(o.lib);
  if (!lib) {
#ifdef _WIN32
    Fail("cannot load %s (error %lu): put TevrinDll.dll beside the host or name it with --lib",
         o.lib ? o.lib : LibDefault(), (unsigned long)GetLastError());
#else
    Fail("cannot load %s: %s", o.lib ? o.lib : LibDefault(), dlerror());
#endif
    return kExitSetup;
  }
  Api api;
  if (!LoadApi(lib, &api)) {
    LibClose(lib);
    return kExitSetup;
  }
  float* buf = (float*)malloc(sizeof(float) * (size_t)o.block);
  if (!buf) {
    Fail("out of memory");
    LibClose(lib);
    return kExitSetup;
  }
  int status = kExitOk;
  /* The audio totals count samples, the other values seconds. Seconds has an arbitrary origin, so
     only differences mean something. t0 is taken before TRE_Init, which puts the set-up into the
     enrollment time. */
  double t0 = Seconds(), enrollAudio = 0, detectAudio = 0, tEnroll = 0, tDetect = 0;

  TevrinHandle tre = api.TRE_Init(rate, 1, (uint32_t)o.block);
  if (!tre) {
    Fail("TRE_Init(%u Hz) failed although x holds its files: x" SEP "tre.param must hold three\n"
         "  numbers and x" SEP "final.mdl.kbin a complete weight file of both networks%s.",
         (unsigned)rate, rate != 16000 ? "; or the library has no converter from this rate" : "");
    status = kExitSetup;
    goto done;
  }
  TreParam tp;
  if (api.TRE_GetParam(tre, &tp))
    printf("enrollment: %u Hz, blocks of %d; nMinDataCount %d, nMinTrainMs %d, nMaxTrainMs %d\n",
           (unsigned)rate, o.block, tp.nMinDataCount, tp.nMinTrainMs, tp.nMaxTrainMs);
  /* A failed speaker sets the status but does not end the loop: the others are still trained and
     detection still follows, so exit status 1 can come with a full set of results. */
  for (int k = 0; k < o.nSpeakers; ++k) {
    const Speaker* sp = &o.speakers[k];
    double before = enrollAudio;
    int r = TrainSpeaker(&api, tre, &o, sp, buf, &enrollAudio);
    double sec = (enrollAudio - before) / rate;
    if (r == 1) {
      printf("enroll %d: stored after %.2f s of audio\n", sp->id, sec);
    } else if (r == 2) {
      printf("enroll %d: FAILED, gave up after %.2f s: not enough speech before nMaxTrainMs\n",
             sp->id, sec);
      status = kExitRunFailed;
    } else if (r == 0) {
      printf("enroll %d: FAILED, the files ended after %.2f s without an embedding: give more\n"
             "  speech (the first 3 s of a run are not used; then at least nMinTrainMs)\n",
             sp->id, sec);
      status = kExitRunFailed;
    } else {
      status = kExitRunFailed;
    }
  }
  int32_t ids[kMaxIds];
  /* Runs after training to take in the speakers just stored, and before TRE_Destroy because the
     query goes through tre. DetectFile later works from this copy. */
  int nIds = ListIds(&api, tre, ids);
  api.TRE_Destroy(tre);
  tEnroll = Seconds() - t0;
  printf("database: %d speaker%s:", nIds, nIds == 1 ? "" : "s");
  for (int k = 0; k < nIds; ++k) printf(" %d", ids[k]);
  printf("\n");

  if (o.nTests > 0) {
    double t1 = Seconds();
    TevrinHandle trd = api.TRD_Init(rate, 1, (uint32_t)o.block);
    /* trd must be destroyed here, since done releases only buf and lib. A null handle skips this
       branch and gets its own message below, even when no speaker is enrolled. */
    if (trd && nIds == 0) {
      Fail("no speaker is enrolled in x" SEP "train.data: nothing to score");
      api.TRD_Destroy(trd);
      status = kExitRunFailed;
      goto done;
    }
    if (!trd) {
      Fail("TRD_Init(%u Hz) failed although x holds its files: x" SEP "trd.param must hold ten\n"
           "  numbers with nFEInOverlapFrames below nFeatureInFrames, and x" SEP "final.mdl.kbin\n"
           "  a complete weight file of both networks%s.",
           (unsigned)rate, rate != 16000 ? "; or the library has no converter from this rate" : "");
      status = kExitSetup;
      goto done;
    }
    int32_t verdicts[kMaxFiles];
    for (int i = 0; i < o.nTests; ++i) {
      const char* path = o.files[o.firstTest + i];
      int segs = DetectFile(&api, trd, &o, path, ids, nIds, buf, &verdicts[i], &detectAudio);
      /* On a read error DetectFile returns without writing the verdict, and with no scored segment
         it writes -1, which would print as none. Storing -2 makes the summary show both as failed. */
      if (segs <= 0) {
        if (segs == 0) printf("  no segment was scored: the file is too short\n");
        status = kExitRunFailed;
        verdicts[i] = -2;
      }
    }
    api.TRD_Destroy(trd);
    tDetect = Seconds() - t1;
    printf("summary:\n");
    for (int i = 0; i < o.nTests; ++i) {
      if (verdicts[i] >= 0)
        printf("  %-40s %d\n", o.files[o.firstTest + i], verdicts[i]);
      else
        printf("  %-40s %s\n", o.files[o.firstTest + i], verdicts[i] == -1 ? "none" : "failed");
    }
  }
  if (o.timing) {
    printf("time: enrollment %.2f s for %.1f s of audio", tEnroll, enrollAudio / rate);
    /* Processing time over audio time: 2 s for 640000 samples at 16000 Hz, which is 40 s, gives 2
       * 16000 / 640000 = 0.05. The test avoids a division by zero when nothing was fed. */
    if (enrollAudio > 0) printf(" (real-time factor %.4f)", tEnroll * rate / enrollAudio);
    printf("; detection %.2f s for %.1f s of audio", tDetect, detectAudio / rate);
    if (detectAudio > 0) printf(" (real-time factor %.4f)", tDetect * rate / detectAudio);
    printf("\n");
  }
/* Each jump here comes with buf and lib valid. Instances must be destroyed before it, as LibClose
   may unload the code they need. */
done:
  free(buf);
  LibClose(lib);
  return status;
}
