// Runs the library's process-attach start-up before any test, as the library
// builds do on load.
#include <gtest/gtest.h>

#include "engine/tevrin_api.h"

int main(int argc, char** argv) {
  TevrinProcessAttach();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
