# The key-state test opens its editor window on the root window of an X server of its own
# (Xvfb, through xvfb-run), which it reaches through Xlib.
if(NOT TARGET PkgConfig::KESTRUNE_TEST_X11)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
