# The database tools on a generated 300,000-row device export: batch import (CSV, XLSX), saving a
# table, grouping with value lists; bench/database_pandas.py runs the same in pandas with sqlite3.
veltora_bench_needs(database_bench veltora_workbench_database veltora_export_generator)
veltora_bench(database_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_bench.cpp
  DEPS veltora_workbench_database veltora_export_generator veltora_io)
