# The embedded interpreter (Debian's libruby3.1). Its headers reach ruby/*.cpp and the Ruby
# component's interpreter side (the RubyEdit class, its methods and the global functions) alone,
# as system headers (their own warnings stay quiet); no other source sees them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTRUNE_RUBY REQUIRED ruby-3.1)
file(GLOB _ruby_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ruby/*.cpp)
list(APPEND _ruby_sources ${CMAKE_SOURCE_DIR}/components/ruby/RubyEditSide.cpp
  ${CMAKE_SOURCE_DIR}/components/ruby/RubyEditMethods.cpp
  ${CMAKE_SOURCE_DIR}/components/ruby/RubyGlobals.cpp)
set(_ruby_flags "")
foreach(inc IN LISTS KESTRUNE_RUBY_INCLUDE_DIRS)
  list(APPEND _ruby_flags "-isystem" "${inc}")
endforeach()
set_source_files_properties(${_ruby_sources} TARGET_DIRECTORY kestrune_core
  PROPERTIES COMPILE_OPTIONS "${_ruby_flags}")
target_link_libraries(kestrune_core PUBLIC ${KESTRUNE_RUBY_LINK_LIBRARIES})
