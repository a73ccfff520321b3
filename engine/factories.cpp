#include "engine/tevrin_api.h"

namespace KWO_Tevrin_NS {

// No instance class has been built yet, so no Init can succeed: every factory
// answers with the null handle of a failed Init, never a pretend instance.
TevrinDetectAPI* TevrinDetectCreate(uint32_t, uint32_t, uint32_t, const wchar_t*) { return nullptr; }
TevrinDetectAPI* TevrinDetectCreate2(uint32_t, uint32_t, uint32_t, const void*, int32_t,
                                     const void*, uint32_t, const wchar_t*) {
  return nullptr;
}
TevrinEnrollAPI* TevrinEnrollCreate(uint32_t, uint32_t, uint32_t, const wchar_t*) { return nullptr; }
TevrinEnrollAPI* TevrinEnrollCreate2(uint32_t, uint32_t, uint32_t, const void*, int32_t,
                                     const void*, uint32_t, const wchar_t*) {
  return nullptr;
}

}  // namespace KWO_Tevrin_NS
