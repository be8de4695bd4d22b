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
add_custom_target(test_dll_fixtures DEPENDS ${_dll_out}/hostlib.dll ${_dll_out}/exports.dll
  ${_dll_out}/importer.dll ${_dll_out}/refuser.dll)
add_library(test_dll_extcall MODULE ${_dll_src}/extcall.c)
set_target_properties(test_dll_extcall PROPERTIES PREFIX "" OUTPUT_NAME extcall
  LIBRARY_OUTPUT_DIRECTORY ${_dll_out})
add_dependencies(test_${name} test_dll_fixtures test_dll_extcall)
target_compile_definitions(test_${name} PRIVATE KESTRUNE_DLL_FIXTURES="${_dll_out}")
