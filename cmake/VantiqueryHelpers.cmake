# Build helpers shared by every folder: one list of warning flags, one way to add a
# library of our own, one way to add a test binary.

set(VANTIQUERY_WARNINGS -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 reports -Wrestrict for std::string concatenation at -O2 and above, a known
  # false positive of its own headers (fixed in GCC 13).
  list(APPEND VANTIQUERY_WARNINGS -Wno-restrict)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Checks the lock annotations of src/frame/thread_annotations.h: a member used without
  # the lock that guards it is an error, as every warning is.
  list(APPEND VANTIQUERY_WARNINGS -Wthread-safety)
endif()

# vantiquery_library(NAME SOURCES ... DEPS ...)
# An object library compiled position-independent, so that the same objects go into the
# static library used by our binaries and into the loadable shared library.
function(vantiquery_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTIQUERY_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY VANTIQUERY_OBJECT_LIBRARIES ${name})
endfunction()

# vantiquery_test(NAME SOURCES ... DEPS ...)
# One GoogleTest binary per area, its cases registered with CTest.
function(vantiquery_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTIQUERY_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VANTIQUERY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTIQUERY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
