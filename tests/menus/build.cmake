# The menu tests run under an X server of their own (Xvfb, started by the test main) and ask
# it through Xlib whether the pointer and the keyboard are free again.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
