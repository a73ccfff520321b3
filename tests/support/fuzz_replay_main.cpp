// Replays every file of a corpus directory through a fuzz target, for builds
// without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/tevrin_api.h"

// Attaches the library once, then hands each regular file directly inside the directories named as
// arguments to the linked fuzz target, one call per file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  TevrinProcessAttach();
  int files = 0;
  for (int a = 1; a < argc; ++a) {
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty loop, not an exception.
    for (const auto& e : std::filesystem::directory_iterator(argv[a], ec)) {
      if (!e.is_regular_file()) continue;
      std::ifstream f(e.path(), std::ios::binary);
      // The extra parentheses keep this from parsing as a function declaration.
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  // Replaying nothing fails the run, so a wrong or empty corpus path cannot pass.
  return files > 0 ? 0 : 1;
}
