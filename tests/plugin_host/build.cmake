# The plugin tests load the real libkestrune.so (copies of it with an archive appended) and
# export plugins and applications with the kestrune tool.
add_dependencies(test_${name} kestrune_plugin kestrune kestrune_app)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
# The headless render of an exported application's panel (render/AppPanelRender.cpp), a
# program of its own: it runs in the application's run mode.
add_executable(app_panel_render ${dir}/render/AppPanelRender.cpp)
target_link_libraries(app_panel_render PRIVATE kestrune_core)
add_dependencies(test_${name} app_panel_render)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_APP_PANEL_RENDER="$<TARGET_FILE:app_panel_render>")
# The application tests start JACK servers, one test at a time with the other JACK tests.
set(test_lock jack)
