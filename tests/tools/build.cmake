# The command-line tests run the kestrune tool itself, over the real plugin library and
# application template; the marker libraries (tests/dll/build.cmake) show that a command ran
# none of a file's code.
add_dependencies(test_${name} kestrune kestrune_plugin kestrune_app test_dll_fixtures
  test_dll_marker)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>"
  KESTRUNE_DLL_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/dll_fixtures"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
