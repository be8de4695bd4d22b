# The value components compute in float32 and must round every operation on its own, as the
# tests' oracles (libm through ctypes, numpy float32) do: no fused multiply-add.
file(GLOB _kestrune_values_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/components/values/*.cpp)
set_source_files_properties(${_kestrune_values_sources} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# The array components compute in float32 too (decibels, normalising, resampling, spectra),
# checked bit for bit against numpy float32.
file(GLOB _kestrune_arrays_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/components/arrays/*.cpp)
set_source_files_properties(${_kestrune_arrays_sources} PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# The HSV conversion computes in float32, checked against numpy float32.
set_source_files_properties(${CMAKE_SOURCE_DIR}/components/gui/CInstHSVToColour.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# HTTP (components/net/HttpTransfer.cpp, the only file that includes the libcurl header): the
# form post and the image download.
pkg_check_modules(KESTRUNE_CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_CURL)
