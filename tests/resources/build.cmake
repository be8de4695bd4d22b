# The string-table generator refuses bad input with a message that names the line at fault.
set(_cases
  "duplicate|duplicate.tsv:3: duplicate id 5"
  "escape|escape.tsv:2: unknown escape"
  "unmappable|unmappable.tsv:2: malformed UTF-8 or a character that Windows-1252 has no byte for"
  "header|header.tsv:1: the first line must be the header")
foreach(entry IN LISTS _cases)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 case)
  list(GET entry 1 message)
  add_test(NAME string_table_rejects_${case}
    COMMAND kestrune_make_string_table
            ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/strings/${case}.tsv
            ${CMAKE_CURRENT_BINARY_DIR}/rejected-${case}.inc)
  set_tests_properties(string_table_rejects_${case} PROPERTIES
    PASS_REGULAR_EXPRESSION "${message}" LABELS resources)
endforeach()
