# BLAKE3: Debian ships the official C implementation inside librust-blake3-dev.
# Its sources are compiled here into a small static library, with the x86-64
# SIMD variants as the assembly files for Unix.
file(GLOB vz_blake3_dirs LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
list(SORT vz_blake3_dirs ORDER DESCENDING)
list(GET vz_blake3_dirs 0 VZ_BLAKE3_DIR)
if(NOT EXISTS "${VZ_BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found: install librust-blake3-dev")
endif()
set(vz_blake3_sources ${VZ_BLAKE3_DIR}/blake3.c ${VZ_BLAKE3_DIR}/blake3_dispatch.c
                      ${VZ_BLAKE3_DIR}/blake3_portable.c)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  list(APPEND vz_blake3_sources
       ${VZ_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S ${VZ_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S
       ${VZ_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S ${VZ_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64|arm64")
  list(APPEND vz_blake3_sources ${VZ_BLAKE3_DIR}/blake3_neon.c)
  set(vz_blake3_defs BLAKE3_USE_NEON=1)
else()
  set(vz_blake3_defs BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()
add_library(vz_blake3 STATIC ${vz_blake3_sources})
target_include_directories(vz_blake3 SYSTEM PUBLIC ${VZ_BLAKE3_DIR})
target_compile_definitions(vz_blake3 PRIVATE ${vz_blake3_defs})
# Third-party code: built optimised and without our warning flags or sanitizers,
# so the hashing speed matches Debian's b3sum even in the test build.
set_target_properties(vz_blake3 PROPERTIES COMPILE_OPTIONS "-O3" LINK_OPTIONS "")
add_library(Vz::blake3 ALIAS vz_blake3)
