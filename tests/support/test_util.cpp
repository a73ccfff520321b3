#include "test_util.h"

#include "platform/platform.h"

namespace tst {

DebugCapture::DebugCapture() { plat::SetDebugSink(&DebugCapture::Sink, this); }
DebugCapture::~DebugCapture() { plat::SetDebugSink(nullptr, nullptr); }
void DebugCapture::Sink(void* ctx, const wchar_t* text) {
  static_cast<DebugCapture*>(ctx)->text_ += text;
}

std::wstring ExeDirectory() { return plat::OwnModuleDirectory(); }

}  // namespace tst
