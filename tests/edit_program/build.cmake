# The editor program's tests run `kestrune edit` itself under the X server the test main
# starts, drive it with Debian's python3 and xdotool, and read what it saved and exported with
# the tool and the real templates.
add_dependencies(test_${name} kestrune kestrune_plugin kestrune_app)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
