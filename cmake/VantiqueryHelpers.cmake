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

# vantiquery_include_root(OUT NAME PATH...)
# A folder of the build tree holding links to the given project paths and nothing else, set
# in OUT: a target whose include folder it is reaches those headers and no others, so that
# an include of anything else fails to compile.
function(vantiquery_include_root out name)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# The library's headers ("src/..."), for every target of ours.
vantiquery_include_root(VANTIQUERY_SRC_INCLUDE_ROOT src src)

# vantiquery_host_room(ROOM SOURCES ... DEPS ... [PRIVATE_DEPS ...] [PATHS ...])
# A room of host/ as the static library vantiquery_host_ROOM. It reaches its own headers
# (host/ROOM, or PATHS), the library's and those of the rooms in DEPS, which it links: a
# room that includes a room it does not link (one above it) does not compile.
function(vantiquery_host_room room)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;PATHS" ${ARGN})
  set(target vantiquery_host_${room})
  if(NOT ARG_PATHS)
    set(ARG_PATHS host/${room})
  endif()
  add_library(${target} STATIC ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${VANTIQUERY_WARNINGS})
  vantiquery_include_root(root host_${room} ${ARG_PATHS})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} vantiquery_static PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# vantiquery_library(NAME SOURCES ... DEPS ...)
# An object library compiled position-independent, so that the same objects go into the
# static library used by our binaries and into the loadable shared library.
function(vantiquery_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VANTIQUERY_WARNINGS})
  target_include_directories(${name} PUBLIC ${VANTIQUERY_SRC_INCLUDE_ROOT}
                                            ${PROJECT_BINARY_DIR}/generated)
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
  # Tests stand above every floor: they reach the whole tree (their fakes among it).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    VANTIQUERY_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VANTIQUERY_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
