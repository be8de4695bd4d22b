# The zenity smoke tests close a box the way a window manager does, through Xlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_TEST_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(test_${name} PRIVATE PkgConfig::KESTRUNE_TEST_X11)
