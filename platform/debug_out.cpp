#include "platform/platform.h"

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
  va_list ap;
  va_start(ap, fmt);
  std::wstring s = WFormatV(fmt, ap);
  va_end(ap);
  DebugOutputW(s.c_str());
}

}  // namespace plat
