# The gesture tests run the editor test host (host/EditorTestHost.cpp, a program of its own)
# under the X server the test main starts, and drive it with Debian's python3 and xdotool.
add_executable(editor_test_host ${dir}/host/EditorTestHost.cpp)
target_link_libraries(editor_test_host PRIVATE kestrune_core)
add_dependencies(test_${name} editor_test_host)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_EDITOR_TEST_HOST="$<TARGET_FILE:editor_test_host>")
# The export dialogs build plugins and applications from the real templates, which the kestrune
# tool's info command then reads.
add_dependencies(test_${name} kestrune_plugin kestrune_app kestrune)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
