# Windows DLLs for the in-memory loader, built from tests/fixtures/dll with the MinGW-w64
# cross compiler (no C library: -nostdlib, DllMain as the entry), and the same external-DLL
# function as an ELF shared object. The oracle tests/fixtures/dll/pe_layout.py reads their
# layout with python3-pefile.
find_program(KESTRUNE_MINGW_GCC x86_64-w64-mingw32-gcc REQUIRED)
set(_dll_src ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/dll)
set(_dll_out ${CMAKE_CURRENT_BINARY_DIR}/dll_fixtures)
file(MAKE_DIRECTORY ${_dll_out})
set(_dll_flags -shared -nostdlib -O1 -Wl,-e,DllMain)
add_custom_command(OUTPUT ${_dll_out}/hostlib.dll
  COMMAND ${KESTRUNE_MINGW_GCC} ${_dll_flags} -o ${_dll_out}/hostlib.dll ${_dll_src}/hostlib.c
  DEPENDS ${_dll_src}/hostlib.c VERBATIM)
add_custom_command(OUTPUT ${_dll_out}/exports.dll
  COMMAND ${KESTRUNE_MINGW_GCC} ${_dll_flags} -o ${_dll_out}/exports.dll
          ${_dll_src}/exports.c ${_dll_src}/extcall.c ${_dll_src}/exports.def
  DEPENDS ${_dll_src}/exports.c ${_dll_src}/extcall.c ${_dll_src}/exports.def VERBATIM)
foreach(_variant IN ITEMS importer:1 refuser:0)
  string(REPLACE ":" ";" _variant ${_variant})
  list(GET _variant 0 _dll)
  list(GET _variant 1 _answer)
  add_custom_command(OUTPUT ${_dll_out}/${_dll}.dll
    COMMAND ${KESTRUNE_MINGW_GCC} ${_dll_flags} -DENTRY_ANSWER=${_answer}
            -o ${_dll_out}/${_dll}.dll ${_dll_src}/importer.c ${_dll_out}/hostlib.dll
    DEPENDS ${_dll_src}/importer.c ${_dll_out}/hostlib.dll VERBATIM)
endforeach()
# The marker library: loading it (entry point or constructor) creates a file; the tests that
# read schematics without running them check that no such file appears.
add_custom_command(OUTPUT ${_dll_out}/marker.dll
  COMMAND ${KESTRUNE_MINGW_GCC} ${_dll_flags} -o ${_dll_out}/marker.dll ${_dll_src}/marker.c
  DEPENDS ${_dll_src}/marker.c VERBATIM)
add_custom_target(test_dll_fixtures DEPENDS ${_dll_out}/hostlib.dll ${_dll_out}/exports.dll
  ${_dll_out}/importer.dll ${_dll_out}/refuser.dll ${_dll_out}/marker.dll)
# framedouble: the frame function of the frame-library component (tests/ruby_streams).
foreach(_elf IN ITEMS extcall marker framedouble)
  add_library(test_dll_${_elf} MODULE ${_dll_src}/${_elf}.c)
  set_target_properties(test_dll_${_elf} PROPERTIES PREFIX "" OUTPUT_NAME ${_elf}
    LIBRARY_OUTPUT_DIRECTORY ${_dll_out})
endforeach()
# The kestrune tool reads plugin files and module files the tests make, and exports with the
# real templates.
add_dependencies(test_${name} test_dll_fixtures test_dll_extcall test_dll_marker kestrune
  kestrune_plugin kestrune_app)
target_compile_definitions(test_${name} PRIVATE KESTRUNE_DLL_FIXTURES="${_dll_out}"
  KESTRUNE_TOOL="$<TARGET_FILE:kestrune>"
  KESTRUNE_PLUGIN_LIBRARY="$<TARGET_FILE:kestrune_plugin>"
  KESTRUNE_APP_TEMPLATE="$<TARGET_FILE:kestrune_app>")
