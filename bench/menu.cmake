# The preset statistics and report toolbar pivots of the workbench on the synthetic device table.
veltora_bench_needs(menu_bench veltora_workbench_frame)
veltora_bench(menu_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_bench.cpp
  DEPS veltora_bench_table_data veltora_workbench_frame)
