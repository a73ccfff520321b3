# Instruction-set flags per source file, chosen by the file-name suffix:
#   *_sse2.cpp    baseline x86-64 (SSE2)
#   *_sse41.cpp   SSE4.1
#   *_avx2.cpp    AVX2 + FMA
#   *_avx512.cpp  AVX-512F (+ AVX2/FMA, which the level requires)
# every other file is compiled for the x86-64 baseline only, so no file can
# leak wider instructions into another.
function(tevrin_isa_flags)
  foreach(src IN LISTS ARGN)
    get_filename_component(stem "${src}" NAME_WE)
    set(flags "-march=x86-64" "-mtune=generic")
    set(wide FALSE)
    if(stem MATCHES "_sse41$")
      list(APPEND flags "-msse4.1")
    elseif(stem MATCHES "_avx2$")
      list(APPEND flags "-mavx2" "-mfma")
      set(wide TRUE)
    elseif(stem MATCHES "_avx512$")
      list(APPEND flags "-mavx2" "-mfma" "-mavx512f")
      set(wide TRUE)
    endif()
    if(wide AND MINGW)
      # GCC does not keep 32/64-byte stack alignment on Win64.
      list(APPEND flags "-Wa,-muse-unaligned-vector-move")
    endif()
    set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS ${flags})
  endforeach()
endfunction()

# A static library made of every source in a folder, each with its own ISA flags.
# Files named in EXCLUDE stay out (they belong to another target); DEPS are
# the libraries it builds on.
function(tevrin_folder_library name dir)
  cmake_parse_arguments(A "" "" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  foreach(x IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs "${dir}/${x}")
  endforeach()
  if(NOT srcs)
    message(FATAL_ERROR "tevrin_folder_library(${name}): no sources in ${dir}")
  endif()
  add_library(${name} STATIC ${srcs})
  tevrin_isa_flags(${srcs})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/include")
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()
