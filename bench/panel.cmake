# The visualization panel's counts and trends on a generated 300,000-row prepared device table;
# bench/panel_pandas.py runs the same in pandas on the table panel_bench_data writes.
veltora_bench_needs(panel_bench veltora_workbench_panel veltora_export_generator)
veltora_bench(panel_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_bench.cpp
  DEPS veltora_export_generator veltora_workbench_panel)
veltora_bench_tool(panel_bench_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_bench_data.cpp
  DEPS veltora_export_generator veltora_table)
