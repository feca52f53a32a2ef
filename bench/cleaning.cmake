# The cleaning tool on 300,000-row generated exports: the shipped device and drug trails replayed,
# 扩展多行 of a multi-value column and 加关键词 with the drug SOC rule table. bench/cleaning_pandas.py
# runs the same in pandas on the same data (written by export_data) and compares results and times.
veltora_bench_needs(bench_cleaning veltora_workbench_cleaning veltora_export_generator)
veltora_bench(bench_cleaning SOURCES ${CMAKE_CURRENT_LIST_DIR}/cleaning_bench.cpp
  DEPS veltora_workbench_cleaning veltora_workbench_library veltora_export_generator)
target_compile_definitions(bench_cleaning PRIVATE VELTORA_LIBRARY_SOURCES="${PROJECT_SOURCE_DIR}/data/library")
