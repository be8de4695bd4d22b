# The external-DLL Frame rows call the fixture libraries that tests/dll/build.cmake builds.
add_dependencies(test_${name} test_dll_fixtures test_dll_extcall test_dll_framedouble)
target_compile_definitions(test_${name} PRIVATE
  KESTRUNE_DLL_FIXTURES="${CMAKE_CURRENT_BINARY_DIR}/dll_fixtures")
