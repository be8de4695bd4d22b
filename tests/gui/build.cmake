# The paste test reads the clipboard of an X server of its own (Xvfb, through xvfb-run), on
# which xclip offers an image; it reaches the server through Xlib.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::KESTRUNE_TEST_X11)
  pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
endif()
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
