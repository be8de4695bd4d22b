# The document container (plugin/SchematicDocument.cpp) reads and writes zip archives with
# minizip over zlib; only that file includes their headers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_MINIZIP REQUIRED IMPORTED_TARGET minizip zlib)
target_link_libraries(kestrune_core PRIVATE PkgConfig::KESTRUNE_MINIZIP)
