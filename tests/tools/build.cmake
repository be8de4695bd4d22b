# The command-line tests run the kestrune tool itself, over the real plugin library.
add_dependencies(test_${name} kestrune kestrune_plugin kestrune_app)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
