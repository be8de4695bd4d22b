# The transform's test keeps the plain loop its results must equal bit for bit: compiled, like
# the transform, without fused multiply-add.
set_source_files_properties(${dir}/FftTest.cpp PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")
