# The examples are exported and rendered by the kestrune tool over the real plugin library.
add_dependencies(test_${name} kestrune kestrune_plugin)
target_compile_definitions(test_${name} PRIVATE KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
# The editor test starts an X server of its own and drives `kestrune edit` with the editor
# program tests' driver (tests/edit_program/editor_driver.py).
