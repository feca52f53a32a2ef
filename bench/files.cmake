# The import of several report files and the workbook and text exports of the workbench tables, on
# generated device exports.
veltora_bench_needs(files_bench veltora_workbench_tables veltora_export_generator)
veltora_bench(files_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_bench.cpp
  DEPS veltora_workbench_tables veltora_export_generator)
