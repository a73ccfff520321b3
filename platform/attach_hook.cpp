// Process attach of the library builds: runs the start-ups before any host
// thread can call an export.
#ifdef _WIN32
#include <windows.h>
#endif

extern "C" void TevrinProcessAttach();

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) TevrinProcessAttach();
  return TRUE;  // every notification reports success
}
#else
__attribute__((constructor)) static void TevrinAttachOnLoad() { TevrinProcessAttach(); }
#endif
