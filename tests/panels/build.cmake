# The panel tests load exported plugins through their entry, start exported applications, and
# read the X server back through Xlib, XFixes and xdotool. Each test starts an X server of its
# own. The exports come from a program of their own (export/PanelExport.cpp): the panel's Ruby
# component would start an interpreter in the test's process, where the plugin's copy of the
# library starts one too, and a process holds one.
add_executable(panel_export ${dir}/export/PanelExport.cpp)
target_link_libraries(panel_export PRIVATE kestrune_core kestrune_test_paths)
target_compile_definitions(panel_export PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>")
add_dependencies(panel_export kestrune_plugin kestrune_app)
add_dependencies(test_${name} panel_export)
target_compile_definitions(test_${name} PRIVATE KESTRUNE_PANEL_EXPORT="$<TARGET_FILE:panel_export>")
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_TEST_PANEL_X REQUIRED IMPORTED_TARGET x11 xfixes)
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_PANEL_X)
