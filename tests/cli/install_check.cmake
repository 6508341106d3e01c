# install_check.cmake - installs the build into a fresh prefix and builds a consumer against it,
# once through find_package(zpb) and once through pkg-config, then runs both on a sample page.
#
# cmake -DZPB_BUILD_DIR=... -DZPB_CONSUMER_DIR=... -DZPB_WORK_DIR=... -DZPB_PAGE=...
#       -DZPB_GENERATOR=... -DZPB_MAKE_PROGRAM=... -DZPB_CXX=... -DZPB_CXX_FLAGS=...
#       -DZPB_VERSION=... -P install_check.cmake

# The page counter's output for examples/divider.zpb: the instances in the parser's order, then
# the wires and the properties that are not PATH.
set(expected "I2 RES\nI1 RES\nPAGE_BORDER FRAME_A4\n3 wires, 7 properties\n")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${ZPB_WORK_DIR}/prefix)
file(REMOVE_RECURSE ${ZPB_WORK_DIR})
run("cmake --install" ${CMAKE_COMMAND} --install ${ZPB_BUILD_DIR} --prefix ${prefix})

run("the installed tool" ${prefix}/bin/zpb --version)
if(NOT out STREQUAL "zpb ${ZPB_VERSION}\n")
  message(FATAL_ERROR "installed zpb --version says: ${out}")
endif()

# find_package(zpb), imported target zpb::zpb.
set(consumer ${ZPB_WORK_DIR}/consumer)
run("configuring the consumer" ${CMAKE_COMMAND} -S ${ZPB_CONSUMER_DIR} -B ${consumer}
    -G ${ZPB_GENERATOR} -DCMAKE_MAKE_PROGRAM=${ZPB_MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${ZPB_CXX}
    "-DCMAKE_CXX_FLAGS=${ZPB_CXX_FLAGS}" -DCMAKE_PREFIX_PATH=${prefix})
run("building the consumer" ${CMAKE_COMMAND} --build ${consumer})
run("the consumer" ${consumer}/pagecount ${ZPB_PAGE})
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the consumer printed:\n${out}\ninstead of:\n${expected}")
endif()

# pkg-config, the page counter alone.
find_program(pkgconfig NAMES pkg-config pkgconf)
if(NOT pkgconfig)
  message(FATAL_ERROR "pkg-config not found")
endif()
file(GLOB pcfile ${prefix}/*/pkgconfig/zpb.pc ${prefix}/*/*/pkgconfig/zpb.pc)
if(NOT pcfile)
  message(FATAL_ERROR "zpb.pc not installed under ${prefix}")
endif()
get_filename_component(pcdir ${pcfile} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pcdir})
run("pkg-config --cflags --libs" ${pkgconfig} --cflags --libs zpb)
separate_arguments(pcflags UNIX_COMMAND "${out}")
run("pkg-config --variable=libdir" ${pkgconfig} --variable=libdir zpb)
string(STRIP "${out}" libdir)
separate_arguments(cxxflags UNIX_COMMAND "${ZPB_CXX_FLAGS}")
run("compiling with pkg-config's flags" ${ZPB_CXX} -std=c++17 ${cxxflags}
    ${ZPB_CONSUMER_DIR}/pagecount.cpp ${pcflags} -Wl,-rpath,${libdir} -o ${ZPB_WORK_DIR}/pagecount)
run("the pkg-config consumer" ${ZPB_WORK_DIR}/pagecount ${ZPB_PAGE})
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the pkg-config consumer printed:\n${out}\ninstead of:\n${expected}")
endif()
