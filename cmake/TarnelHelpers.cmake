# tarnel_add_library(NAME SOURCES ... [DEPS ...])
#   A static library for one subsystem folder; its headers are included as "folder/x.h".
function(tarnel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tarnel_add_test(NAME SOURCES ... [DEPS ...])
#   A GoogleTest program registered with CTest, one test per TEST().
function(tarnel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    TARNEL_SHARED_DIR="${TARNEL_SHARED_DIR}"
    TARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  # Runs of tarnel-cli keep their undo journals in the build tree, not in the home folder.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state")
endfunction()
