# Tables that must match their references bit for bit: no fused multiply-add.
set_source_files_properties(${CMAKE_SOURCE_DIR}/code/asm/Wavetables.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
