#include "foundation/cpu_features.h"
#include "engine/tevrin_api.h"
#include "nnkernels/nn_table.h"

namespace {
int g_attachCount = 0;
}

extern "C" void TevrinProcessAttach() {
  ++g_attachCount;
  DspGlobalInit();
  NNKernelInit();
}

int TevrinProcessAttachCount() { return g_attachCount; }
