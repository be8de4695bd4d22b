# Tables that must match their references bit for bit: no fused multiply-add.
set_source_files_properties(${CMAKE_SOURCE_DIR}/code/asm/Wavetables.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
# The evaluator and the transform compute in plain IEEE double, as their references do.
set_source_files_properties(${CMAKE_SOURCE_DIR}/code/maths/Fft.cpp
  ${CMAKE_SOURCE_DIR}/code/maths/MathEvaluator.cpp
  PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
