# Helpers shared by every library of the tree.
#
# vellacord_library(<target> [DIR <dir>] [PUBLIC <deps>...] [PRIVATE <deps>...])
#   A static library of every .cpp under DIR (default: the current folder), leaving out
#   Tests/ and bench/ folders and any sub-folder that has a CMakeLists.txt of its own.
#   Includes are written from the repository root.
#
# vellacord_tests(<target> [DIR <dir>] [LIBS <deps>...])
#   One GoogleTest executable from DIR/Tests/**/*.cpp, registered with CTest test by test. Its
#   main (TestSupport/Main) gives the process a home of its own and shuts its services down.
#
# vellacord_bench(<target> [DIR <dir>] [LIBS <deps>...])
#   A Google Benchmark executable from DIR/bench/**/*.cpp: built, never run by the tests.

set(VELLACORD_WARNINGS -Wall -Wextra)

function(_vellacord_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  file(GLOB_RECURSE subprojects CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
  list(FILTER srcs EXCLUDE REGEX "/(Tests|bench)/")
  foreach(sub ${subprojects})
    get_filename_component(subdir "${sub}" DIRECTORY)
    list(FILTER srcs EXCLUDE REGEX "^${subdir}/")
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(vellacord_library target)
  cmake_parse_arguments(ARG "" "DIR" "PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  _vellacord_sources(srcs "${ARG_DIR}")
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${target} PRIVATE ${VELLACORD_WARNINGS})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC})
  endif()
endfunction()

function(vellacord_tests target)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${ARG_DIR}/Tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${VELLACORD_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} test_support_main Threads::Threads)
  # gtest_discover_tests hands each property on as a single value, so only one variable fits
  # here; tests find the fetched dependencies through testsupport::depsDirectory().
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELLACORD_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 600)
endfunction()

function(vellacord_bench target)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${ARG_DIR}/bench/*.cpp")
  if(NOT srcs OR NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${target} ${srcs})
  target_compile_options(${target} PRIVATE ${VELLACORD_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
