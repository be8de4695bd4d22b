# The plugin tests load the real libkestrune.so (copies of it with an archive appended) and
# export plugins and applications with the kestrune tool.
add_dependencies(test_${name} kestrune_plugin kestrune kestrune_app)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
