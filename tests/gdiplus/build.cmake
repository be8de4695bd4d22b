# The clip tests draw their expected pictures with Cairo itself.
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_DRAWING)
