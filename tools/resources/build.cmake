# The build-time host programs that write the resources compiled into the library
# (resources/build.cmake runs them). MakeStringTable turns resources/strings.tsv into a table
# of Windows-1252 texts; MakeModuleResources builds each built-in MODULE from the library's own
# components and writes it with the library's module writer, so it links kestrune_core, and
# that one program does without the module data it writes (it defines an empty table).
add_executable(kestrune_make_string_table
  ${CMAKE_SOURCE_DIR}/tools/resources/MakeStringTable.cc
  ${CMAKE_SOURCE_DIR}/platform/text/Win1252.cpp)
target_include_directories(kestrune_make_string_table PRIVATE ${CMAKE_SOURCE_DIR})

add_executable(kestrune_make_module_resources
  ${CMAKE_SOURCE_DIR}/tools/resources/MakeModuleResources.cc
  ${CMAKE_SOURCE_DIR}/tools/resources/ReplacementEventModules.cc
  ${CMAKE_SOURCE_DIR}/tools/resources/ReplacementDataModules.cc)
target_link_libraries(kestrune_make_module_resources PRIVATE kestrune_core)
set_target_properties(kestrune_make_module_resources PROPERTIES KESTRUNE_WRITES_MODULE_RESOURCES ON)
