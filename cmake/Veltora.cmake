# Shared build helpers.

# -Wno-restrict: GCC 12 reports false overlaps inside std::string concatenation.
set(VELTORA_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wno-restrict)
# In a unity batch a class defined in one source may hold a member whose type comes from that
# source's anonymous namespace; GCC then warns as if the class stood in a header.
if(VELTORA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND VELTORA_WARNINGS -Wno-subobject-linkage)
endif()
if(VELTORA_WERROR)
  list(APPEND VELTORA_WARNINGS -Werror)
endif()

# The folders of the programs and of the tools that build their data. Their targets are compiled
# with core/platform/forbidden_calls.h included first, which makes the raw ways of writing a file
# (and of looking a symbol up by name) fail to compile; tests, fuzz targets and benchmarks are not.
# A save's report dropped there is an error too, whatever VELTORA_WERROR says (core/io/write.h).
set(VELTORA_PRODUCT_ERRORS -Werror=unused-result -Werror=unused-variable)
set(VELTORA_PRODUCT_FOLDERS core launcher workbench basicstats quality data)

# The objects of the programs carry line tables (-g1, as the sanitizer and fuzzing builds do): the
# check of the built objects (tests/source_checks/outside_symbols_check.py) reads by them which
# source of a unity batch, at which line, refers to each symbol taken from outside the project.
# The paths in them are relative to the checkout and the build folder (the last map that fits
# wins), so that the compiler cache serves every clone.
# Only the objects keep them: the programs, tests and benchmarks are linked without (as they were
# before), so that linking reads past them and what it writes stays as small.
if(NOT VELTORA_SANITIZE AND NOT VELTORA_FUZZ)
  set(VELTORA_PRODUCT_LINES -g1 "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=." "-fdebug-prefix-map=${PROJECT_BINARY_DIR}=.")
  add_link_options(-Wl,--strip-debug)
endif()

# The sources that alone make some calls out of the project on behalf of the rest (files written,
# programs run, requests sent, a library's words turned into sentences), each compiled as an object
# of its own (not in a unity batch), so that what they refer to stands apart in the built objects
# also where a reference has no line (a table of pointers); every other source's references are
# told apart by the line tables. A row of tests/source_checks/outside_symbols.txt may name any file.
set(VELTORA_OWN_OBJECT_SOURCES
  core/platform/files.cpp core/platform/http.cpp core/platform/process.cpp core/platform/failure_text.cpp
  core/platform/crypto.cpp core/platform/encoding.cpp core/platform/zip.cpp core/platform/xml.cpp
  core/text/regex.cpp core/io/xml_stream.cpp core/chart/render.cpp core/chart/cairo_stream.cpp
  core/ui/interp.cpp core/ui/allowed_commands.cpp
  workbench/sqlite/connection.cpp workbench/database/table_writer.cpp workbench/database/writeback_vfs.cpp
  workbench/assist/code/py_runner.cpp)

# veltora_product_rules(TARGET [SOURCES ...])
# For a target defined in a product folder: the forced include above, and the sources of
# VELTORA_OWN_OBJECT_SOURCES among SOURCES kept out of the unity batches.
function(veltora_product_rules target)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX MATCH "^[^/]+" top "${folder}")
  if(NOT top IN_LIST VELTORA_PRODUCT_FOLDERS)
    return()
  endif()
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-include${PROJECT_SOURCE_DIR}/core/platform/forbidden_calls.h>
    "$<$<COMPILE_LANGUAGE:CXX>:${VELTORA_PRODUCT_ERRORS}>" ${VELTORA_PRODUCT_LINES})
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${absolute})
    if(relative IN_LIST VELTORA_OWN_OBJECT_SOURCES)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# veltora_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per layer; headers are included by their path from the source root
# ("core/ui/interp.h").
function(veltora_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  veltora_product_rules(${name} SOURCES ${ARG_SOURCES})
endfunction()

# The program folder of a build: the four programs side by side, with data/def.zip beside them.
set(VELTORA_PROGRAM_DIR ${PROJECT_BINARY_DIR}/bin)

# veltora_program(NAME SOURCES ... [DEPS ...])
function(veltora_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTORA_PROGRAM_DIR})
  target_compile_options(${name} PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  veltora_product_rules(${name} SOURCES ${ARG_SOURCES})
endfunction()

# The test programs' own sources are compiled without optimisation: what they test (the libraries)
# keeps the build's optimisation, and the tests' expanded assertion code compiles in about half the
# time.
set(VELTORA_TEST_OPTIMISATION -O0 CACHE STRING "Optimisation of the test programs' own sources")

# veltora_test(NAME SOURCES ... [DEPS ...] [WINDOW] [TIMEOUT SECONDS] [PROPERTIES NAME VALUE ...])
# A GoogleTest program; every test case becomes a CTest test. WINDOW marks tests that need a display:
# they carry the label "window" and run on the virtual display the test script starts. Each test
# case gets 300 seconds unless TIMEOUT says otherwise; tests with a longer limit are started first
# (their COST), so that a long one does not begin last and keep the run waiting for it alone.
# FONTS marks an engine program that looks fonts up or draws text (fontconfig, Pango): in the
# sanitizer build its allocations' stacks are unwound in full, so that the leak suppressions
# (scripts/lsan-suppressions.txt) can tell fontconfig's caches from a leak of ours, such as a
# pattern of the font lookup left undestroyed. The other programs keep the frame-pointer walk,
# several times faster; under it a window test (Tk's fonts) can tell fontconfig's caches only by
# their module (scripts/lsan-suppressions-windows.txt): unwound in full the window tests take two to
# four times as long (a 100,000-row import 48 s → 208 s), more than a two-core machine has for them.
# The project's own fontconfig calls are the font lookup's, whose engine tests are FONTS.
# PROPERTIES are CTest properties of every test case besides those.
function(veltora_test name)
  cmake_parse_arguments(ARG "WINDOW;FONTS" "TIMEOUT" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(VELTORA_SANITIZE AND ARG_FONTS)
    list(PREPEND ARG_PROPERTIES ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
  elseif(VELTORA_SANITIZE AND ARG_WINDOW)
    list(PREPEND ARG_PROPERTIES ENVIRONMENT_MODIFICATION
      "LSAN_OPTIONS=string_append::suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-suppressions-windows.txt")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTORA_WARNINGS} ${VELTORA_TEST_OPTIMISATION})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VELTORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VELTORA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VELTORA_PROGRAM_DIR="${VELTORA_PROGRAM_DIR}")
  # A window test needs one of the displays scripts/test lists to CTest as the resource "displays"
  # (run without such a list, CTest ignores the need and the test uses DISPLAY as it is).
  if(ARG_WINDOW)
    target_link_libraries(${name} PRIVATE veltora_test_display)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      PROPERTIES LABELS window TIMEOUT ${ARG_TIMEOUT} COST ${ARG_TIMEOUT} RESOURCE_GROUPS displays:1
                 ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
      PROPERTIES LABELS engine TIMEOUT ${ARG_TIMEOUT} COST ${ARG_TIMEOUT} ${ARG_PROPERTIES})
  endif()
endfunction()

# veltora_test_support()
# The helpers of tests/support (the export generator, the scripted chat service) for the benchmarks
# and fuzz targets, which use them in a build without the tests too: the folder is added once, by
# the tests when they are built, otherwise by the first of the others that asks for it.
function(veltora_test_support)
  if(NOT TARGET veltora_test_http)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support ${PROJECT_BINARY_DIR}/tests/support)
  endif()
endfunction()

# veltora_bench_needs(PROGRAM TARGET ...)
# Stops the configuration when a target that the benchmark PROGRAM is built from is not defined, so
# that no benchmark is left out of a build unnoticed.
function(veltora_bench_needs program)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "The benchmark ${program} needs the target ${target}, which this configuration "
                          "does not define (configure with -DVELTORA_BENCH=OFF to build without the benchmarks)")
    endif()
  endforeach()
endfunction()

# veltora_bench(NAME SOURCES ... [DEPS ...])
function(veltora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# veltora_bench_tool(NAME SOURCES ... [DEPS ...])
# A program that writes the data of the benchmarks and their comparison scripts; it stays in the
# build's bench folder, away from the programs users run.
function(veltora_bench_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# veltora_folder_library(NAME [DEPS ...])
# A library of every .cpp in the calling folder except main.cpp, so several people can add modules
# to one folder without editing its build file.
# The library exists once the folder has a source; DEPS that are not (yet) targets are skipped.
function(veltora_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    if(TARGET ${dep} OR NOT dep MATCHES "^veltora_")
      list(APPEND deps ${dep})
    endif()
  endforeach()
  veltora_library(${name} SOURCES ${sources} DEPS ${deps})
endfunction()

# veltora_folder_tests(PREFIX [DEPS ...] [FONTS])
# Two test programs from the calling folder: PREFIX_engine from every *_test.cpp and, when there
# are any, PREFIX_window (label "window") from every *_window_test.cpp. FONTS: the engine tests
# draw text (veltora_test's FONTS).
function(veltora_folder_tests prefix)
  cmake_parse_arguments(ARG "FONTS" "" "DEPS" ${ARGN})
  set(fonts)
  if(ARG_FONTS)
    set(fonts FONTS)
  endif()
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT TARGET ${dep} AND dep MATCHES "^veltora_")
      return()
    endif()
  endforeach()
  file(GLOB window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_window_test.cpp)
  file(GLOB engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(window_tests)
    list(REMOVE_ITEM engine_tests ${window_tests})
    veltora_test(${prefix}_window SOURCES ${window_tests} DEPS ${ARG_DEPS} WINDOW)
  endif()
  if(engine_tests)
    veltora_test(${prefix}_engine SOURCES ${engine_tests} DEPS ${ARG_DEPS} ${fonts})
  endif()
endfunction()

# veltora_tool_libraries(NAME [DEPS ...] [WINDOW_DEPS ...])
# The two libraries of a workbench tool folder: NAME, its engine, from every .cpp of the folder but
# the window files (no Tk) and main.cpp (a program's own), and NAME_windows from its *_window.cpp
# files, linked to the engine.
# Either exists once the folder has its sources; DEPS that are not (yet) targets are skipped.
function(veltora_tool_libraries name)
  cmake_parse_arguments(ARG "" "" "DEPS;WINDOW_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(window_sources ${sources})
  list(FILTER window_sources INCLUDE REGEX "_window\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_window\\.cpp$")
  foreach(list_name DEPS WINDOW_DEPS)
    set(kept)
    foreach(dep IN LISTS ARG_${list_name})
      if(TARGET ${dep} OR NOT dep MATCHES "^veltora_")
        list(APPEND kept ${dep})
      endif()
    endforeach()
    set(${list_name} ${kept})
  endforeach()
  if(sources)
    veltora_library(${name} SOURCES ${sources} DEPS ${DEPS})
    list(APPEND WINDOW_DEPS ${name})
  endif()
  if(window_sources)
    veltora_library(${name}_windows SOURCES ${window_sources} DEPS ${WINDOW_DEPS})
  endif()
endfunction()
