# The workbench workspace engines (report browser, drill-down, search bar) on the synthetic device
# table of the table benchmarks.
if(TARGET veltora_workbench_frame AND TARGET veltora_workbench_tables)
  veltora_bench(workspace_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/workspace_bench.cpp
    DEPS veltora_bench_table_data veltora_workbench_frame veltora_workbench_tables)
endif()
