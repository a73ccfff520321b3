// Parameter-file text: a parse either fills the whole record or leaves it as
// it was, and whatever parses comes back unchanged through the writer.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/params.h"
#include "engine/tevrin_api.h"

using namespace KWO_Tevrin_NS;

namespace {

bool SameRecord(const TrdParam& a, const TrdParam& b) {
  if (std::isnan(a.fScoreThreshold) && std::isnan(b.fScoreThreshold)) {
    TrdParam x = a, y = b;
    x.fScoreThreshold = y.fScoreThreshold = 0.f;
    return std::memcmp(&x, &y, sizeof x) == 0;
  }
  return std::memcmp(&a, &b, 20) == 0 && std::memcmp(&a.nScoreMethod, &b.nScoreMethod, 16) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool attached = (TevrinProcessAttach(), true);
  (void)attached;
  // An exact-size copy, so that any read past the end is caught.
  char* text = static_cast<char*>(std::malloc(size ? size : 1));
  if (!text) return 0;
  std::memcpy(text, data, size);

  const TrdParam sentinel{-3, -3, -3, -3, -3, -3.f, -3, -3, -3, -33};
  TrdParam p = sentinel;
  if (!ParseTrdParamText(text, size, &p)) {
    if (std::memcmp(&p, &sentinel, sizeof p) != 0) std::abort();
  } else {
    const std::string again = FormatTrdParamText(p);
    TrdParam q = sentinel;
    if (!ParseTrdParamText(again.data(), again.size(), &q)) std::abort();
    // Six decimals may round the float once; from then on it is stable.
    const std::string third = FormatTrdParamText(q);
    if (third != again) std::abort();
    if (std::memcmp(&p, &q, 20) != 0 || std::memcmp(&p.nScoreMethod, &q.nScoreMethod, 16) != 0)
      std::abort();
    TrdParam r = sentinel;
    if (!ParseTrdParamText(third.data(), third.size(), &r) || !SameRecord(q, r)) std::abort();
  }

  const TreParam tsentinel{-4, -4, -4};
  TreParam t = tsentinel;
  if (!ParseTreParamText(text, size, &t)) {
    if (std::memcmp(&t, &tsentinel, sizeof t) != 0) std::abort();
  } else {
    const std::string again = FormatTreParamText(t);
    TreParam u = tsentinel;
    if (!ParseTreParamText(again.data(), again.size(), &u) || std::memcmp(&t, &u, sizeof t) != 0)
      std::abort();
  }
  std::free(text);
  return 0;
}
