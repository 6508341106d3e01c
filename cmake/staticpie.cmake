# staticpie.cmake - how the tool (and the benchmark's process floor, linked as the tool is) is
# linked: a static position-independent executable when the toolchain makes one that runs. A static PIE can be linked and still crash at its start (with
# -static-libgcc beside -static-pie, for one), so the check runs the program it links: it throws
# and catches an exception (the unwinder must find the frame tables) and starts a thread.
include(CheckCXXSourceRuns)

# Sets VAR to the options (a list), or to an empty list when no static PIE can be made here.
function(zpb_static_pie_options var)
  set(${var} "" PARENT_SCOPE)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(_zpb_probe [=[
#include <stdexcept>
#include <thread>
int main() {
  int caught = 0;
  try {
    throw std::runtime_error("probe");
  } catch (const std::exception&) {
    caught = 1;
  }
  std::thread worker([&caught] { caught += 1; });
  worker.join();
  return caught == 2 ? 0 : 1;
}
]=])
  set(CMAKE_REQUIRED_QUIET ON)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,--gc-sections)
  check_cxx_source_runs("${_zpb_probe}" ZPB_STATIC_PIE_RUNS)
  if(NOT ZPB_STATIC_PIE_RUNS)
    return()
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie -Wl,--gc-sections -Wl,-z,pack-relative-relocs)
  check_cxx_source_runs("${_zpb_probe}" ZPB_STATIC_PIE_RELR_RUNS)
  if(ZPB_STATIC_PIE_RELR_RUNS)
    set(${var} -static-pie -Wl,--gc-sections -Wl,-z,pack-relative-relocs PARENT_SCOPE)
  else()
    set(${var} -static-pie -Wl,--gc-sections PARENT_SCOPE)
  endif()
endfunction()

# Links TARGET, an executable, as the tool is linked (see cli/CMakeLists.txt): a static PIE on
# Linux with GCC or Clang where one runs, else the C++ runtime alone linked in; with the
# sanitizers, whose runtimes expect the shared ones, nothing changes.
function(zpb_link_like_tool target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     OR ZPB_SANITIZE)
    return()
  endif()
  zpb_static_pie_options(_zpb_static_pie)
  if(_zpb_static_pie)
    target_link_options(${target} PRIVATE ${_zpb_static_pie})
  else()
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
