# mingw-w64.cmake - cross-compiles for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
#
# Uses the compilers with the posix thread model: std::mutex needs it with GCC 12. Target
# programs run through wine when CTest starts them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZPB_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZPB_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZPB_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZPB_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${ZPB_MINGW_TRIPLET}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${ZPB_MINGW_TRIPLET}-ranlib CACHE FILEPATH "Archive indexer")

set(CMAKE_FIND_ROOT_PATH /usr/${ZPB_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs (tests, tools) link libgcc, libstdc++ and winpthread statically, so they run with
# nothing beside them but zpb.dll; the DLL itself does so by its own target's options.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZPB_WINE NAMES wine wine64)
if(ZPB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZPB_WINE})
endif()
