# The workbench workspace engines (report browser, drill-down, search bar) on the synthetic device
# table of the table benchmarks.
veltora_bench_needs(workspace_bench veltora_workbench_frame veltora_workbench_tables)
veltora_bench(workspace_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/workspace_bench.cpp
  DEPS veltora_bench_table_data veltora_workbench_frame veltora_workbench_tables)
