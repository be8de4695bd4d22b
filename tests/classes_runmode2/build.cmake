# The class properties of tests/classes/, run in the plugin's run mode by this folder's main.
target_sources(test_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/classes/ClassPropertyTest.cpp)
set(test_one_process ON)
