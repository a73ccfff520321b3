/*
 * Collects the library's debug text in a string while a capture object lives, and supplies
 * directory helpers for the tests.
 */
#include "test_util.h"

#include "platform/platform.h"

namespace tst {

DebugCapture::DebugCapture() { plat::SetDebugSink(&DebugCapture::Sink, this); }
// Clears the sink because the registered context is this object, which is about to end.
DebugCapture::~DebugCapture() { plat::SetDebugSink(nullptr, nullptr); }
void DebugCapture::Sink(void* ctx, const wchar_t* text) {
  static_cast<DebugCapture*>(ctx)->text_ += text;
}

std::wstring ExeDirectory() { return plat::OwnModuleDirectory(); }

}  // namespace tst

#include "engine_fixture.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace tst {
void ModelDir::MakeDir(const std::wstring& p) {
#ifdef _WIN32
  CreateDirectoryW(p.c_str(), nullptr);
#else
  std::string n;
  if (plat::WideToNarrowPath(p.c_str(), &n)) mkdir(n.c_str(), 0755);
#endif
}
}  // namespace tst
