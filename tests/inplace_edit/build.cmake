# The in-place edit tests run under an X server of their own (Xvfb, started by the test main)
# and talk to it through Xlib, xdotool and xwininfo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
