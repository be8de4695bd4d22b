# String resources: resources/strings.tsv is turned into a compiled table of Windows-1252
# texts by a small host program, MakeStringTable (its .cc extension keeps it out of the
# library's source glob). StringResources.cpp includes the generated rows.
add_executable(kestrune_make_string_table
  ${CMAKE_SOURCE_DIR}/resources/MakeStringTable.cc
  ${CMAKE_SOURCE_DIR}/platform/text/Win1252.cpp)
target_include_directories(kestrune_make_string_table PRIVATE ${CMAKE_SOURCE_DIR})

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

# Built-in MODULE resources: MakeModuleResources builds each module from the library's own
# components and writes it with the library's module writer, into byte arrays compiled into
# kestrune_module_data. That library reaches every program linking kestrune_core except the
# writer itself, which cannot depend on its own output (it defines an empty table instead).
add_executable(kestrune_make_module_resources
  ${CMAKE_SOURCE_DIR}/resources/MakeModuleResources.cc
  ${CMAKE_SOURCE_DIR}/resources/ReplacementEventModules.cc
  ${CMAKE_SOURCE_DIR}/resources/ReplacementDataModules.cc)
target_link_libraries(kestrune_make_module_resources PRIVATE kestrune_core)
set_target_properties(kestrune_make_module_resources PROPERTIES KESTRUNE_WRITES_MODULE_RESOURCES ON)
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
