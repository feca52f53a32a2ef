# Benchmarks of the workbench frame engines: opening the packed resource library, heading sorts with
# and without the sort cache, and the "psur" preparation.
veltora_bench_needs(frame_bench veltora_workbench_frame)
veltora_bench(frame_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_bench.cpp
  DEPS veltora_workbench_frame veltora_bench_table_data)
