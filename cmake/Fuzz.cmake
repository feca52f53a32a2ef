# Fuzz targets (fuzz/). Each target is one program around LLVMFuzzerTestOneInput:
# - in the fuzzing build (VELTORA_FUZZ=ON, clang, built by `scripts/fuzz` into build-fuzz/) it is
#   linked with libFuzzer, and the whole project is compiled with coverage instrumentation,
#   AddressSanitizer and UndefinedBehaviorSanitizer;
# - in every other build it is linked with a small driver that replays the target's seed corpus and
#   saved inputs once, as a test (label "fuzz"), so the suite and the sanitizer build check them.

option(VELTORA_FUZZ "Build the fuzz targets with clang's libFuzzer (scripts/fuzz)" OFF)

if(VELTORA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELTORA_FUZZ needs clang (CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(VELTORA_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VELTORA_FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link)
  add_link_options(${VELTORA_FUZZ_SANITIZERS})
  set(CMAKE_CXX_FLAGS_RELEASE "-O1 -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELEASE "-O1 -g1 -DNDEBUG")
  set(VELTORA_TESTS OFF)
  set(VELTORA_BENCH OFF)
  # The warning set is GCC's; clang knows neither of these two, and -Werror stays with the GCC builds.
  list(REMOVE_ITEM VELTORA_WARNINGS -Wshadow=local -Wno-restrict -Werror)
endif()

# veltora_fuzz_target(NAME SOURCES ... [DEPS ...])
# The program fuzz_NAME. Its seeds are generated into ${VELTORA_FUZZ_SEEDS}/NAME; inputs kept in
# fuzz/corpus/NAME are replayed with them, except those listed in fuzz/known_crashes.txt.
function(veltora_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(program fuzz_${name})
  add_executable(${program} ${ARG_SOURCES})
  # A target that takes a few sources of a library compiles them one by one: put together in one
  # batch, sources of different libraries may hold the same names in their anonymous namespaces.
  foreach(source IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE ${source})
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${program} PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(${program} PRIVATE ${ARG_DEPS})
  add_dependencies(${program} veltora_fuzz_seeds_generated)
  if(VELTORA_FUZZ)
    target_link_options(${program} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${program} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    set(inputs ${VELTORA_FUZZ_SEEDS}/${name})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
      list(APPEND inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    endif()
    add_test(NAME fuzz_replay.${name}
      COMMAND ${program} --known ${PROJECT_SOURCE_DIR}/fuzz/known_crashes.txt ${inputs})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELTORA_FUZZ_TARGETS ${name})
endfunction()
