# The script-request tests open editor windows on an X server of their own (Xvfb, started by
# the test main) and read it back through Xlib.
if(NOT TARGET PkgConfig::KESTRUNE_TEST_X11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
