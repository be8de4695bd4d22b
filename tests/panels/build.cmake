# The panel tests export plugins and applications with the real templates, load the plugin
# through its entry, start the applications, and read the X server back through Xlib,
# XFixes and xdotool. Each test starts an X server of its own.
add_dependencies(test_${name} kestrune_plugin kestrune_app)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_TEST_PANEL_X REQUIRED IMPORTED_TARGET x11 xfixes)
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_PANEL_X)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>")
