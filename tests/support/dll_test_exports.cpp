// Exports of the test build of the library only.
#include "TevrinDll.h"
#include "engine/tevrin_api.h"
#include "foundation/cpu_features.h"
#include "nnkernels/nn_table.h"

extern "C" {
TEVRIN_API int32_t TevrinTest_AttachCount() { return TevrinProcessAttachCount(); }
TEVRIN_API int32_t TevrinTest_PrimLevel() { return PrimTableLevel(); }
TEVRIN_API int32_t TevrinTest_KernelLevel() { return NNKernelLevelInstalled(); }
}
