# The workbench pivot engine on the synthetic device table of the table benchmarks.
veltora_bench_needs(pivot_bench veltora_workbench_tables)
veltora_bench(pivot_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pivot_bench.cpp
  DEPS veltora_bench_table_data veltora_workbench_tables)
