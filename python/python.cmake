# python.cmake - ZPB_BUILD_PYTHON, the Python module's switch, and where it is installed.
#
# The module is on by default when pybind11 and the interpreter's headers are found, except in
# cross and sanitizer builds (an interpreter cannot load a sanitized module without preloading
# the sanitizer's runtime). The interpreter is Debian's /usr/bin/python3 unless
# Python_EXECUTABLE says otherwise: an interpreter that comes first on PATH (a pyenv one, say)
# does not see Debian's python3- packages.
set(_zpb_python_default OFF)
if(ZPB_BUILD_TOOL AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the module is for")
  endif()
  find_package(Python 3.10 COMPONENTS Interpreter Development.Module QUIET)
  if(Python_FOUND)
    set(PYBIND11_FINDPYTHON ON)
    find_package(pybind11 2.6 CONFIG QUIET)
    if(pybind11_FOUND AND NOT ZPB_SANITIZE)
      set(_zpb_python_default ON)
    endif()
  endif()
endif()
option(ZPB_BUILD_PYTHON "Build the Python module (pybind11)" ${_zpb_python_default})
if(NOT ZPB_BUILD_PYTHON)
  return()
endif()
if(NOT ZPB_BUILD_TOOL)
  message(FATAL_ERROR "ZPB_BUILD_PYTHON needs ZPB_BUILD_TOOL: the module calls the tool's writers")
endif()
if(NOT pybind11_FOUND)
  message(FATAL_ERROR "ZPB_BUILD_PYTHON needs pybind11 and the interpreter's headers "
                      "(Debian: pybind11-dev python3-pybind11 python3-dev)")
endif()

# The interpreter's own site folder (Debian's: /usr/local/lib/python3.X/dist-packages), made
# relative to the install prefix when it lies under it, so that `cmake --install build` puts
# the package where the interpreter looks, and `--prefix DIR` moves it under DIR.
if(NOT DEFINED ZPB_PYTHON_INSTALL_DIR)
  execute_process(
    COMMAND ${Python_EXECUTABLE} -c "import sysconfig; print(sysconfig.get_path('platlib'))"
    OUTPUT_VARIABLE _zpb_site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _zpb_site_rc)
  if(NOT _zpb_site_rc EQUAL 0 OR _zpb_site STREQUAL "")
    set(_zpb_site ${Python_SITEARCH})
  endif()
  file(RELATIVE_PATH _zpb_site_rel ${CMAKE_INSTALL_PREFIX} ${_zpb_site})
  if(NOT _zpb_site_rel MATCHES "^\\.\\./")
    set(_zpb_site ${_zpb_site_rel})
  endif()
endif()
set(ZPB_PYTHON_INSTALL_DIR ${_zpb_site} CACHE STRING
    "Where the zpb package folder is installed (relative: under the prefix)")
