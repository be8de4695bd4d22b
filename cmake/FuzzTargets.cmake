# The libFuzzer targets of tests/fuzz: every source named <Name>Fuzz.cpp is one target, named
# after it in lower case with underscores (PresetChunkFuzz.cpp -> preset_chunk). Both the fuzz
# build (scripts/fuzz) and the tests' replay of the findings take the list from here, so a new
# target needs nothing but its source.
function(kestrune_fuzz_targets out_names out_sources)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*Fuzz.cpp)
  list(SORT sources)
  set(names "")
  foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "Fuzz$" "" stem ${stem})
    string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" stem ${stem})
    string(TOLOWER ${stem} name)
    list(APPEND names ${name})
  endforeach()
  set(${out_names} ${names} PARENT_SCOPE)
  set(${out_sources} ${sources} PARENT_SCOPE)
endfunction()
