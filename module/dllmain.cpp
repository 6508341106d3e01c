// dllmain.cpp - the Windows DLL's entry: sets up and tears down the module's state, nothing else.
//
// Loading the library creates no object of the system and runs none of its code: a host gets
// objects only by constructing the exported classes. What the entry keeps is what a framework
// shell keeps for a library module: the handle it was loaded at, which is also where its resources
// are looked up.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

struct ModuleState {
  HINSTANCE instance = nullptr;   // where the DLL was loaded; null while not attached
  HINSTANCE resources = nullptr;  // where its resources are found: the DLL itself
};

ModuleState moduleState;  // constant-initialised: no code runs before DllMain

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      moduleState.instance = instance;
      moduleState.resources = instance;
      break;
    case DLL_PROCESS_DETACH:
      moduleState = ModuleState{};
      break;
    default:  // thread attach and detach: the module keeps no per-thread state
      break;
  }
  return TRUE;
}
