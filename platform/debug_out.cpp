#include "platform/platform.h"

#include <cwchar>

#ifdef _WIN32
#include <windows.h>
#endif

namespace plat {
namespace {
DebugSink g_sink = nullptr;
void* g_sinkCtx = nullptr;
}  // namespace

void SetDebugSink(DebugSink sink, void* ctx) {
  g_sink = sink;
  g_sinkCtx = ctx;
}

bool DebugOutputEnabled() {
#ifdef _WIN32
  return true;  // a debugger may be listening at any time
#else
  return g_sink != nullptr;
#endif
}

void DebugOutputW(const wchar_t* text) {
  if (!text) return;
#ifdef _WIN32
  OutputDebugStringW(text);
#endif
  if (g_sink) g_sink(g_sinkCtx, text);
}

void DebugPrintfW(const wchar_t* fmt, ...) {
  if (!DebugOutputEnabled()) return;
  if (!fmt) return;
  // The lines go out per frame while detecting: format on the stack, so the
  // processing path allocates nothing; only an unusually long line takes the heap.
  wchar_t line[512];
  va_list ap;
  va_start(ap, fmt);
  va_list cp;
  va_copy(cp, ap);
  const int n = vswprintf(line, sizeof line / sizeof line[0], fmt, cp);
  va_end(cp);
  if (n >= 0 && n < static_cast<int>(sizeof line / sizeof line[0])) {
    DebugOutputW(line);
  } else {
    std::wstring s = WFormatV(fmt, ap);
    DebugOutputW(s.c_str());
  }
  va_end(ap);
}

}  // namespace plat
