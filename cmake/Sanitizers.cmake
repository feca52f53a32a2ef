# The sanitizer build (VELTORA_SANITIZE=ON, built by `scripts/test --sanitize` into build-asan/):
# every target compiled with AddressSanitizer and UndefinedBehaviorSanitizer, optimised for
# debugging (-Og: it compiles in about two thirds of -O1's time, close to -O0's, and the suite runs
# as fast as with -O1) and with frame pointers and line tables (-g1), so that reports carry whole
# stacks with files and lines.
# Undefined behaviour is not recoverable: the first finding stops the program, so the test that met
# it fails. No benchmarks in this build.

option(VELTORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(VELTORA_SANITIZE)
  # GCC's "undefined" leaves out float-cast-overflow (a real converted to an integer type that
  # cannot hold it), which clang's, as the fuzzing build uses it, includes: it is named here.
  set(VELTORA_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${VELTORA_SANITIZER_FLAGS})
  add_link_options(${VELTORA_SANITIZER_FLAGS})
  # The release flags are forced into the cache above; a plain variable takes their place here.
  set(CMAKE_CXX_FLAGS_RELEASE "-Og -g1 -DNDEBUG")
  set(CMAKE_C_FLAGS_RELEASE "-Og -g1 -DNDEBUG")
  set(VELTORA_BENCH OFF)
  # With the sanitizers' instrumentation GCC reports members of std::variant and std::optional as
  # "may be used uninitialized" inside the standard library headers; that warning is off here only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VELTORA_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

# The time a screen sweep has for its whole run (tests/support/screen_sweep.h): the time limit of its
# test, and the limit the sweep keeps itself, ending its last entry in time to close its report; one
# number for both. The sample of a sweep takes about three minutes alone on two cores (a sanitizer
# build about three times the work); the limit leaves room for the sweeps running side by side on a
# loaded two-core machine.
if(VELTORA_SANITIZE)
  set(VELTORA_SWEEP_SECONDS 1800)
else()
  set(VELTORA_SWEEP_SECONDS 900)
endif()
