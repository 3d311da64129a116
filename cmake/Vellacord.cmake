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
#
# vellacord_fuzz_targets(TESTS <test target> LIBS <deps>...)
#   The fuzz targets of the current folder: each Fuzz/<Name>Fuzz.cpp defines
#   LLVMFuzzerTestOneInput. With -DVELLACORD_FUZZ=ON (clang) each becomes the libFuzzer program
#   fuzz_<Name> (scripts/fuzz runs them). In every build the test program replays each file of
#   Fuzz/corpus/<Name>/ through the same function (test FuzzCorpus.<Name>), so an input that once
#   failed stays fixed.
#
# Every library and test program made by these helpers compiles as a unity build, folder by
# folder: the sources of one folder are joined in batches of up to VELLACORD_UNITY_BATCH_SIZE
# files, so the standard library, GoogleTest and the other headers they share are parsed once per
# batch instead of once per file. Files of one folder share a translation unit: helpers in
# anonymous namespaces and file-local statics must have names that differ from those of the
# folder's other files. Adding a file changes only its own folder's batches, and the batch files
# name their sources from the repository root, so ccache can share them between checkouts.
# Benchmarks batch the same way. -DVELLACORD_UNITY_BUILD=OFF compiles everything file by file
# (to bisect a build error, or to check that each file includes what it uses).
#
# Test programs compile with -Og in optimised builds (-DVELLACORD_TESTS_OG=OFF keeps the build
# type's level): the code under test is in the libraries, which keep theirs. They also compile
# without debug information, which at -Og costs about a third of their compile time (a failing
# assertion names its file and line anyway); -DVELLACORD_TESTS_DEBUG_INFO=ON keeps it for
# stepping through a test in a debugger.

set(VELLACORD_WARNINGS -Wall -Wextra)

option(VELLACORD_UNITY_BUILD "Compile the sources of each folder in batches" ON)
option(VELLACORD_TESTS_OG "Compile test programs with -Og in optimised builds" ON)
option(VELLACORD_TESTS_DEBUG_INFO "Compile test programs with the build type's debug information" OFF)
set(VELLACORD_UNITY_BATCH_SIZE 8 CACHE STRING "Most sources of one folder joined into one translation unit")

function(_vellacord_unity target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(kept "")
  set(folders "")
  foreach(src ${srcs})
    if(NOT IS_ABSOLUTE "${src}")
      set(src "${srcdir}/${src}")
    endif()
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${src}" NORMALIZE inside)
    if(NOT src MATCHES "\\.cpp$" OR NOT inside)
      list(APPEND kept "${src}")
      continue()
    endif()
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
    get_filename_component(folder "${rel}" DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folder_${key} "${rel}")
    list(APPEND folders ${key})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(key ${folders})
    list(SORT folder_${key})
    list(LENGTH folder_${key} count)
    if(count LESS 2)
      list(TRANSFORM folder_${key} PREPEND "${PROJECT_SOURCE_DIR}/")
      list(APPEND kept ${folder_${key}})
      continue()
    endif()
    # Batches of even size, none larger than the limit.
    math(EXPR batches "(${count} + ${VELLACORD_UNITY_BATCH_SIZE} - 1) / ${VELLACORD_UNITY_BATCH_SIZE}")
    set(index 0)
    foreach(rel ${folder_${key}})
      math(EXPR batch "${index} * ${batches} / ${count}")
      string(APPEND content_${batch} "#include \"${rel}\"\n")
      math(EXPR index "${index} + 1")
    endforeach()
    math(EXPR last "${batches} - 1")
    foreach(batch RANGE ${last})
      set(unity "${CMAKE_CURRENT_BINARY_DIR}/${target}.unity/${key}_${batch}.cpp")
      file(CONFIGURE OUTPUT "${unity}" CONTENT "${content_${batch}}")
      list(APPEND kept "${unity}")
      unset(content_${batch})
    endforeach()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  # GCC takes a class defined in an included file for one defined in a header, and warns when it
  # holds a type of an anonymous namespace; in a batch every source is an included file.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

function(_vellacord_build_settings target)
  target_compile_options(${target} PRIVATE ${VELLACORD_WARNINGS})
  if(VELLACORD_UNITY_BUILD)
    _vellacord_unity(${target})
  endif()
endfunction()

function(_vellacord_sources out dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  file(GLOB_RECURSE subprojects CONFIGURE_DEPENDS "${dir}/*/CMakeLists.txt")
  list(FILTER srcs EXCLUDE REGEX "/(Tests|bench|Fuzz)/")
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
    _vellacord_build_settings(${target})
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
  _vellacord_build_settings(${target})
  # Test code itself does little work (the libraries it calls keep their optimisation), and -Og
  # compiles it in about 60 % of the time -O2 takes while keeping the warnings that need
  # optimisation to find uninitialised values.
  if(VELLACORD_TESTS_OG)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
  endif()
  if(NOT VELLACORD_TESTS_DEBUG_INFO)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-g0>)
  endif()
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
  _vellacord_build_settings(${target})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

function(vellacord_fuzz_targets)
  cmake_parse_arguments(ARG "" "TESTS" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Fuzz/*Fuzz.cpp")
  if(NOT srcs)
    return()
  endif()
  set(replays "")
  set(declarations "")
  set(tests "")
  foreach(src ${srcs})
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "Fuzz$" "" name "${stem}")
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${src}")
    file(RELATIVE_PATH corpus "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/Fuzz/corpus/${name}")
    if(VELLACORD_FUZZ)
      add_executable(fuzz_${name} "${src}")
      target_compile_options(fuzz_${name} PRIVATE ${VELLACORD_WARNINGS})
      target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
      # scripts/fuzz runs every target from the top of the build folder.
      set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")
      set_property(GLOBAL APPEND PROPERTY VELLACORD_FUZZ_TARGETS "fuzz_${name}=${corpus}")
    endif()
    if(ARG_TESTS AND TARGET ${ARG_TESTS})
      set(replay "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TESTS}.fuzz/${name}.cpp")
      file(CONFIGURE OUTPUT "${replay}" CONTENT
        "#define LLVMFuzzerTestOneInput vellacordFuzzEntry${name}\n#include \"${rel}\"\n")
      list(APPEND replays "${replay}")
      string(APPEND declarations "extern \"C\" int vellacordFuzzEntry${name}(const std::uint8_t*, std::size_t);\n")
      string(APPEND tests "TEST(FuzzCorpus, ${name}) { testsupport::replayFuzzCorpus(\"${corpus}\", vellacordFuzzEntry${name}); }\n")
    endif()
  endforeach()
  if(replays)
    set(registry "${CMAKE_CURRENT_BINARY_DIR}/${ARG_TESTS}.fuzz/FuzzCorpusTests.cpp")
    file(CONFIGURE OUTPUT "${registry}" CONTENT
      "// Every fuzz target of this library replays its corpus.\n#include <cstddef>\n#include <cstdint>\n#include <gtest/gtest.h>\n#include \"TestSupport/FuzzCorpus.hpp\"\n\n${declarations}\n${tests}")
    target_sources(${ARG_TESTS} PRIVATE ${replays} "${registry}")
    target_link_libraries(${ARG_TESTS} PRIVATE ${ARG_LIBS})
  endif()
endfunction()
