# install.cmake - what `cmake --install` puts in place: the shared library with its public
# headers, a CMake package (find_package(zpb) gives zpb::zpb), a pkg-config file and the tool.
#
# Headers keep their folders under include/zpb/, so a consumer includes them as the library
# does ("schematic/lazolvaneschparser.h") with include/zpb on its include path. The package and
# the pkg-config file locate everything relative to themselves: an installed tree can be moved.
include(CMakePackageConfigHelpers)

set(ZPB_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zpb CACHE STRING
    "Where the CMake package files go, relative to the prefix")
set(_zpb_include_dest ${CMAKE_INSTALL_INCLUDEDIR}/zpb)

set_target_properties(zpb_shared PROPERTIES EXPORT_NAME zpb)
install(TARGETS zpb_shared EXPORT zpbTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Public headers: every header of the layers a host uses, and of the reading module and the
# dump folder only those that public headers include.
foreach(_zpb_dir base schematic datamodel translate)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_zpb_dir}/ DESTINATION ${_zpb_include_dest}/${_zpb_dir}
          FILES_MATCHING PATTERN "*.h")
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/module/zpb_export.h ${PROJECT_SOURCE_DIR}/module/lazolvanesch.h
        DESTINATION ${_zpb_include_dest}/module)
install(FILES ${PROJECT_SOURCE_DIR}/reader/binpage.h ${PROJECT_SOURCE_DIR}/reader/zone.h
        DESTINATION ${_zpb_include_dest}/reader)
install(FILES ${PROJECT_SOURCE_DIR}/dump/lazolvaneschtotext.h
        DESTINATION ${_zpb_include_dest}/dump)

install(EXPORT zpbTargets NAMESPACE zpb:: DESTINATION ${ZPB_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/zpbConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/zpbConfig.cmake
  INSTALL_DESTINATION ${ZPB_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zpbConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zpbConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zpbConfigVersion.cmake
        DESTINATION ${ZPB_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the file's own folder (${pcfiledir}).
file(RELATIVE_PATH _zpb_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" _zpb_pc_to_prefix "${_zpb_pc_to_prefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/zpb.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zpb.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zpb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET zpb)
  install(TARGETS zpb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
