# The column widths of table tabs of 300,000 rows (the texts picked and measured through Tk) against
# reading the same tabs from a workbook (needs a display).
veltora_bench_needs(widths_bench veltora_ui veltora_io veltora_export_generator)
veltora_bench(widths_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/widths_bench.cpp
  DEPS veltora_bench_table_data veltora_ui veltora_io veltora_export_generator)
