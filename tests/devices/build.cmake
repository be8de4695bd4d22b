# The vendor-library stand-ins of the device tests, built as loadable modules under the file
# names the probes look for: tests point the "Vendor Library Folder" setting at device_fakes/
# (complete libraries) or device_fakes/incomplete/ (one function missing) and drive them
# through their fake_* calls on the very image the program opened (dlopen RTLD_NOLOAD).
set(_fakes_src ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/devices)
set(_fakes_out ${CMAKE_CURRENT_BINARY_DIR}/device_fakes)
foreach(_fake IN ITEMS theowl:fake_theowl.c:: theowl_incomplete:fake_theowl.c:FAKE_WITHOUT_QUERY:incomplete
                       labjackud:fake_labjack.c:FAKE_UD: labjackusb:fake_labjack.c::
                       m3api:fake_m3api.c:: phidget21:fake_phidget21.c::
                       phidget21_incomplete:fake_phidget21.c:FAKE_WITHOUT_OUTPUT:incomplete
                       SDL2-2.0:fake_sdl2.c::sdl_no_start
                       SDL2-2.0_incomplete:fake_sdl2.c:FAKE_WITHOUT_RUMBLE:incomplete)
  string(REPLACE ":" ";" _fake ${_fake})
  list(GET _fake 0 _name)
  list(GET _fake 1 _source)
  list(GET _fake 2 _define)
  list(GET _fake 3 _folder)
  add_library(test_fake_${_name} MODULE ${_fakes_src}/${_source})
  string(REPLACE "_incomplete" "" _file ${_name})
  set_target_properties(test_fake_${_name} PROPERTIES PREFIX "lib" OUTPUT_NAME ${_file}
    LIBRARY_OUTPUT_DIRECTORY ${_fakes_out}/${_folder})
  # Named as the vendors' libraries are (their sonames), so a test reaches the opened image
  # by that name.
  set(_soname lib${_file}.so)
  if(_name STREQUAL "m3api")
    set_target_properties(test_fake_${_name} PROPERTIES SUFFIX ".so.2")
    set(_soname lib${_file}.so.2)
  elseif(_file STREQUAL "phidget21" OR _file STREQUAL "SDL2-2.0")
    set_target_properties(test_fake_${_name} PROPERTIES SUFFIX ".so.0")
    set(_soname lib${_file}.so.0)
  endif()
  target_link_options(test_fake_${_name} PRIVATE -Wl,-soname,${_soname})
  if(_define)
    target_compile_definitions(test_fake_${_name} PRIVATE ${_define})
  endif()
  add_dependencies(test_${name} test_fake_${_name})
endforeach()
target_compile_definitions(test_${name} PRIVATE KESTRUNE_DEVICE_FAKES="${_fakes_out}")
# The module of every device type is exported by the kestrune tool over the plugin library.
add_dependencies(test_${name} kestrune kestrune_plugin)
target_compile_definitions(test_${name} PRIVATE KESTRUNE_TOOL="$<TARGET_FILE:kestrune>")
