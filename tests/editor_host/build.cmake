# The editor host tests run under an X server of their own (Xvfb, started by the test main),
# load the real libkestrune.so exported by the kestrune tool, and talk to the server through
# Xlib and xwininfo.
add_dependencies(test_${name} kestrune_plugin kestrune)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
