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
