# Platform services: the costs the programs pay at start-up and during updates.
veltora_bench(bench_platform
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_bench.cpp
  DEPS veltora_platform)
