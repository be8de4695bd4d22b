# The host's own test plugin, built on the plugin base classes into three shared objects: one
# with the VSTPluginMain entry, one with the oldest entry name, main, and one without an entry
# (not a plugin). Only the entry is exported, so the plugin keeps its own copy of the base
# classes, as a foreign plugin would.
foreach(variant IN ITEMS tiny_plugin tiny_plugin_main tiny_plugin_noentry)
  add_library(test_vst_${variant} MODULE
    ${dir}/plugin/TinyPlugin.cpp ${CMAKE_SOURCE_DIR}/platform/vst/AudioEffect.cpp)
  target_include_directories(test_vst_${variant} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(test_vst_${variant} PROPERTIES
    PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_dependencies(test_${name} test_vst_${variant})
endforeach()
target_compile_definitions(test_vst_tiny_plugin_main PRIVATE KESTRUNE_TINY_MAIN_ENTRY)
target_compile_definitions(test_vst_tiny_plugin_noentry PRIVATE KESTRUNE_TINY_NO_ENTRY)
# The render tests run the command-line tool itself.
add_dependencies(test_${name} kestrune)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_TINY_PLUGIN="$<TARGET_FILE:test_vst_tiny_plugin>"
  KESTRUNE_TINY_PLUGIN_MAIN="$<TARGET_FILE:test_vst_tiny_plugin_main>"
  KESTRUNE_TINY_PLUGIN_NOENTRY="$<TARGET_FILE:test_vst_tiny_plugin_noentry>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
