# staticpie.cmake - how the tool (and the benchmark's process floor, linked as the tool is) is
# linked: a static position-independent executable when the toolchain makes one that runs, with
# the functions that the everyday commands execute laid out together where the linker can.
#
# A static PIE can be linked and still crash at its start (with -static-libgcc beside
# -static-pie, for one), so each candidate is checked by running the program it links: it throws
# and catches an exception (the unwinder must find the frame tables) and starts a thread.
include(CheckCXXSourceRuns)

set(ZPB_LINKORDER_FILE ${CMAKE_CURRENT_LIST_DIR}/../cli/linkorder.txt)
get_filename_component(ZPB_LINKORDER_FILE ${ZPB_LINKORDER_FILE} ABSOLUTE)

# Sets VAR to the options (a list), or to an empty list when no static PIE can be made here, and
# VAR_ORDERED to TRUE when they lay out the functions of cli/linkorder.txt first (LLVM's linker,
# lld, from the Debian package lld: GNU ld 2.40 has no such option). The kernel maps a program's
# code 64 KiB around each page it faults on: the code a run uses, spread over the program, made
# nearly all of it resident (2.3 of its 2.5 MB for `zpb json` of a small page); laid out together
# it takes a fraction. The object files are then compiled with -ffunction-sections, so that the
# linker can place each function on its own.
function(zpb_static_pie_options var)
  set(${var} "" PARENT_SCOPE)
  set(${var}_ORDERED FALSE PARENT_SCOPE)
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
  set(_zpb_relr -Wl,-z,pack-relative-relocs)
  set(_zpb_lldrelr -Wl,--pack-dyn-relocs=relr)  # lld before 15 knows only this spelling
  set(_zpb_order -Wl,--symbol-ordering-file=${ZPB_LINKORDER_FILE} -Wl,--no-warn-symbol-ordering)
  # Candidates, best first: lld with the order and packed relative relocations, lld with the
  # order, GNU ld with packed relative relocations, GNU ld.
  # A linker that does not know an option may only warn: the checks make warnings errors.
  set(_zpb_options -fuse-ld=lld -static-pie -Wl,--gc-sections -Wl,--build-id ${_zpb_order}
                   ${_zpb_lldrelr})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_zpb_options} -Wl,--fatal-warnings)
  check_cxx_source_runs("${_zpb_probe}" ZPB_STATIC_PIE_LLD_RELR_RUNS)
  if(ZPB_STATIC_PIE_LLD_RELR_RUNS)
    set(${var} ${_zpb_options} PARENT_SCOPE)
    set(${var}_ORDERED TRUE PARENT_SCOPE)
    return()
  endif()
  set(_zpb_options -fuse-ld=lld -static-pie -Wl,--gc-sections -Wl,--build-id ${_zpb_order})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_zpb_options} -Wl,--fatal-warnings)
  check_cxx_source_runs("${_zpb_probe}" ZPB_STATIC_PIE_LLD_RUNS)
  if(ZPB_STATIC_PIE_LLD_RUNS)
    set(${var} ${_zpb_options} PARENT_SCOPE)
    set(${var}_ORDERED TRUE PARENT_SCOPE)
    return()
  endif()
  set(_zpb_options -static-pie -Wl,--gc-sections ${_zpb_relr})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_zpb_options} -Wl,--fatal-warnings)
  check_cxx_source_runs("${_zpb_probe}" ZPB_STATIC_PIE_RELR_RUNS)
  if(ZPB_STATIC_PIE_RELR_RUNS)
    set(${var} ${_zpb_options} PARENT_SCOPE)
    return()
  endif()
  set(_zpb_options -static-pie -Wl,--gc-sections)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${_zpb_options} -Wl,--fatal-warnings)
  check_cxx_source_runs("${_zpb_probe}" ZPB_STATIC_PIE_RUNS)
  if(ZPB_STATIC_PIE_RUNS)
    set(${var} ${_zpb_options} PARENT_SCOPE)
  endif()
endfunction()

# Links TARGET, an executable, as the tool is linked (see cli/CMakeLists.txt): a static PIE on
# Linux with GCC or Clang where one runs, else the C++ runtime alone linked in. The memory
# checkers' builds change nothing: the sanitizers' runtimes expect the shared ones, and valgrind
# can watch the allocations of a program only through its shared C library. With the layout of
# cli/linkorder.txt, TARGET and the libraries in ARGN are compiled with -ffunction-sections.
function(zpb_link_like_tool target)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang"
     OR ZPB_SANITIZE OR ZPB_VALGRIND)
    return()
  endif()
  zpb_static_pie_options(_zpb_static_pie)
  if(NOT _zpb_static_pie)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    return()
  endif()
  target_link_options(${target} PRIVATE ${_zpb_static_pie})
  if(_zpb_static_pie_ORDERED)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZPB_LINKORDER_FILE})
    foreach(_zpb_target ${target} ${ARGN})
      target_compile_options(${_zpb_target} PRIVATE -ffunction-sections)
    endforeach()
  endif()
endfunction()
