# Kernel modules, built by kbuild against the kernel build tree of Debian's linux-headers-amd64
# (scripts/setup installs it; the newest /usr/src/linux-headers-*-amd64), not the running kernel.
# Only a native x86-64 build has that tree: elsewhere VX_KBUILD_DIR is empty and no module is
# built (the board's own kernel tree is not here).
set(VX_KBUILD_DIR "")
if(NOT CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  file(GLOB kbuild_trees LIST_DIRECTORIES true /usr/src/linux-headers-*-amd64)
  if(NOT kbuild_trees)
    message(FATAL_ERROR "no /usr/src/linux-headers-*-amd64: run scripts/setup (linux-headers-amd64)")
  endif()
  list(SORT kbuild_trees COMPARE NATURAL ORDER DESCENDING)
  list(GET kbuild_trees 0 VX_KBUILD_DIR)
  message(STATUS "kernel modules: kbuild against ${VX_KBUILD_DIR}")
endif()

# vx_add_kernel_module(NAME SOURCE_DIR [DIRS dir...] [MAKE_ARGS VAR=value...]): builds NAME.ko
# from SOURCE_DIR (its Kbuild, sources and headers) and the sources and headers of the DIRS, with
# the MAKE_ARGS given to kbuild, in every build, as the target NAME_ko; the global property
# VX_KERNEL_MODULE_NAME is the module's path, empty where no module is built.
function(vx_add_kernel_module name source_dir)
  cmake_parse_arguments(ARG "" "" "DIRS;MAKE_ARGS" ${ARGN})
  set_property(GLOBAL PROPERTY VX_KERNEL_MODULE_${name} "")
  if(NOT VX_KBUILD_DIR)
    return()
  endif()
  set(globs ${source_dir}/Kbuild ${source_dir}/*.c ${source_dir}/*.h)
  foreach(dir ${ARG_DIRS})
    list(APPEND globs ${dir}/*.c ${dir}/*.h)
  endforeach()
  file(GLOB inputs CONFIGURE_DEPENDS ${globs})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/kbuild-${name})
  add_custom_command(OUTPUT ${out}/${name}.ko
    COMMAND ${PROJECT_SOURCE_DIR}/cmake/kbuild-module ${VX_KBUILD_DIR} ${out} ${source_dir}
      ${ARG_DIRS} -- ${ARG_MAKE_ARGS}
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/kbuild-module
    COMMENT "kbuild: ${name}.ko against ${VX_KBUILD_DIR}")
  add_custom_target(${name}_ko ALL DEPENDS ${out}/${name}.ko)
  set_property(GLOBAL PROPERTY VX_KERNEL_MODULE_${name} ${out}/${name}.ko)
endfunction()
