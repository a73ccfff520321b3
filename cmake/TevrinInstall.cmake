# Installs the shipped library for host developers: the library, its header, a
# CMake package (find_package(TevrinDll) -> TevrinDll::TevrinDll) and a
# pkg-config file. On Windows also the DLL's import library and its .def file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

target_include_directories(TevrinDll INTERFACE
  "$<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>"
  "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")

install(TARGETS TevrinDll EXPORT TevrinDllTargets
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# The installed library is stripped; its symbols and any debug information go
# to <library>.debug beside it, which the stripped file names in a
# .gnu_debuglink section (gdb finds it there). The build tree keeps the
# unstripped library.
if(NOT CMAKE_STRIP OR NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "strip and objcopy are needed to install the stripped library")
endif()
if(WIN32)
  set(tevrin_lib_dir "${CMAKE_INSTALL_BINDIR}")
else()
  set(tevrin_lib_dir "${CMAKE_INSTALL_LIBDIR}")
endif()
install(CODE "
  set(lib \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${tevrin_lib_dir}/$<TARGET_FILE_NAME:TevrinDll>\")
  foreach(cmd
      \"${CMAKE_OBJCOPY};--only-keep-debug;\${lib};\${lib}.debug\"
      \"${CMAKE_STRIP};--strip-all;\${lib}\"
      \"${CMAKE_OBJCOPY};--add-gnu-debuglink=\${lib}.debug;\${lib}\")
    # SOURCE_DATE_EPOCH: binutils write it as the PE time stamp (else: now)
    execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=0 \${cmd} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR \"\${cmd}: failed (\${rc})\")
    endif()
  endforeach()
  message(STATUS \"Stripped: \${lib} (symbols: \${lib}.debug)\")
")
install(FILES "${PROJECT_SOURCE_DIR}/include/TevrinDll.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
if(WIN32)
  install(FILES "${PROJECT_SOURCE_DIR}/engine/TevrinDll.def"
          DESTINATION "${CMAKE_INSTALL_LIBDIR}")
endif()

set(tevrin_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/TevrinDll")
install(EXPORT TevrinDllTargets NAMESPACE TevrinDll:: DESTINATION "${tevrin_cmake_dir}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/TevrinDllConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/TevrinDllConfig.cmake" INSTALL_DESTINATION "${tevrin_cmake_dir}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/TevrinDllConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/TevrinDllConfig.cmake"
              "${PROJECT_BINARY_DIR}/TevrinDllConfigVersion.cmake"
        DESTINATION "${tevrin_cmake_dir}")

# pkg-config: paths relative to the file, so the installed tree can move.
file(RELATIVE_PATH tevrin_pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" tevrin_pc_to_prefix "${tevrin_pc_to_prefix}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/TevrinDll.pc.in" "${PROJECT_BINARY_DIR}/TevrinDll.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/TevrinDll.pc"
        DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
