# The module of every networking and host type is exported and rendered by the kestrune tool
# over the real plugin library.
add_dependencies(test_${name} kestrune kestrune_plugin)
target_compile_definitions(test_${name} PRIVATE KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
