# Header-only dependencies (CLI11, nlohmann-json, ...). A cross build takes them from the build
# machine when the target's root has none: the headers are the same on every platform. Only
# their own folders are copied into the build tree, so that no other header of the build
# machine can shadow the target's.
set(ZPB_HEADER_DIR ${PROJECT_BINARY_DIR}/headers)

# Sets ZPB_<package>_LINK to the package's imported target when there is one, else copies the
# header folder into ZPB_HEADER_DIR and leaves it empty. Fails when required and missing;
# otherwise sets ZPB_<package>_FOUND.
function(zpb_header_only_dependency package target header folder debian)
  set(ZPB_${package}_LINK "" PARENT_SCOPE)
  find_package(${package} CONFIG QUIET)
  if(TARGET ${target})
    set(ZPB_${package}_LINK ${target} PARENT_SCOPE)
    set(ZPB_${package}_FOUND TRUE PARENT_SCOPE)
    return()
  endif()
  find_path(ZPB_${package}_INCLUDE_DIR ${header} CMAKE_FIND_ROOT_PATH_BOTH)
  if(NOT ZPB_${package}_INCLUDE_DIR)
    message(FATAL_ERROR "zpb needs ${package} (Debian: ${debian}); "
                        "or configure with -DZPB_BUILD_TOOL=OFF.")
  endif()
  file(COPY ${ZPB_${package}_INCLUDE_DIR}/${folder} DESTINATION ${ZPB_HEADER_DIR})
  set(ZPB_${package}_FOUND TRUE PARENT_SCOPE)
endfunction()
