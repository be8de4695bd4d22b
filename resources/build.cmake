# String resources: resources/strings.tsv is turned into a compiled table of Windows-1252
# texts by a small host program, MakeStringTable (tools/resources/build.cmake).
# StringResources.cpp includes the generated rows.

set(KESTRUNE_GENERATED_RESOURCES ${CMAKE_BINARY_DIR}/generated/resources)
add_custom_command(
  OUTPUT ${KESTRUNE_GENERATED_RESOURCES}/StringTable.inc
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_GENERATED_RESOURCES}
  COMMAND kestrune_make_string_table ${CMAKE_SOURCE_DIR}/resources/strings.tsv
          ${KESTRUNE_GENERATED_RESOURCES}/StringTable.inc
  DEPENDS kestrune_make_string_table ${CMAKE_SOURCE_DIR}/resources/strings.tsv
  COMMENT "Generating the string resource table"
  VERBATIM)
target_sources(kestrune_core PRIVATE ${KESTRUNE_GENERATED_RESOURCES}/StringTable.inc)
target_include_directories(kestrune_core PRIVATE ${KESTRUNE_GENERATED_RESOURCES})

# Built-in MODULE resources: MakeModuleResources (tools/resources/build.cmake) builds each
# module from the library's own components and writes it with the library's module writer,
# into byte arrays compiled into kestrune_module_data. That library reaches every program
# linking kestrune_core except the writer itself, which cannot depend on its own output (it
# defines an empty table instead).
add_custom_command(
  OUTPUT ${KESTRUNE_GENERATED_RESOURCES}/ModuleResourceData.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTRUNE_GENERATED_RESOURCES}
  COMMAND kestrune_make_module_resources ${KESTRUNE_GENERATED_RESOURCES}/ModuleResourceData.cpp
  DEPENDS kestrune_make_module_resources
  COMMENT "Writing the built-in MODULE resources"
  VERBATIM)
add_library(kestrune_module_data STATIC ${KESTRUNE_GENERATED_RESOURCES}/ModuleResourceData.cpp)
target_include_directories(kestrune_module_data PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kestrune_core INTERFACE
  "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:KESTRUNE_WRITES_MODULE_RESOURCES>>>:kestrune_module_data>")
