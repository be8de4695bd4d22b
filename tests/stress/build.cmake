# The host-stress test exports the example with the kestrune tool over the real library and
# loads the plugin through its entry.
add_dependencies(test_${name} kestrune_plugin kestrune)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
