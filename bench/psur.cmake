# The PSUR pipelines and the new-reaction detection on 300,000-row generated exports;
# bench/psur_pandas.py runs the same steps in pandas on the same data and compares results and times.
veltora_bench_needs(bench_psur veltora_workbench_psur veltora_workbench_newadr veltora_export_generator)
veltora_bench(bench_psur SOURCES ${CMAKE_CURRENT_LIST_DIR}/psur_bench.cpp
  DEPS veltora_workbench_psur veltora_workbench_newadr veltora_workbench_library veltora_export_generator)
target_compile_definitions(bench_psur PRIVATE VELTORA_DATA_SOURCES="${PROJECT_SOURCE_DIR}/data")
