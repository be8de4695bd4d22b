# The editor program's tests run `kestrune edit` itself under the X server the test main
# starts, drive it with Debian's python3 and xdotool, and read what it saved and exported with
# the tool and the real templates.
add_dependencies(test_${name} kestrune kestrune_plugin kestrune_app)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
# The live-sound test starts a JACK server: the program's cases hold the JACK lock with the
# other tests that start servers (two servers starting at once can both fail).
set(test_lock jack)
