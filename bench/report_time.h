// How long each timing of a program's own report (printed before the
// benchmarks) runs: `seconds`, or S from --report_seconds=S, which is taken out
// of argv before the benchmark library reads it. 0 leaves the report out (its
// quality measurements take minutes whatever S is): a smoke run does so.
#pragma once
#include <cstdlib>
#include <cstring>

namespace benchutil {

inline double ReportSeconds(int* argc, char** argv, double seconds) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--report_seconds=", 17) == 0) {
      seconds = std::atof(argv[i] + 17);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return seconds;
}

}  // namespace benchutil
