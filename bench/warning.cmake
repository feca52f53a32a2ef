# The device risk warning on a generated 300,000-row device export, with the shipped device
# parameter set, for the windows "月份窗口" and "所有数据". bench/warning_pandas.py runs the same
# stages in pandas on the same data (written by export_data) and compares results and times.
veltora_bench_needs(bench_warning veltora_workbench_warning veltora_export_generator)
veltora_bench(bench_warning SOURCES ${CMAKE_CURRENT_LIST_DIR}/warning_bench.cpp
  DEPS veltora_workbench_warning veltora_export_generator)
target_compile_definitions(bench_warning PRIVATE
  VELTORA_WARNING_PARAMETERS="${PROJECT_SOURCE_DIR}/data/defaults/资源库/lumo_WarningParameters.xlsx.d/1-器械.tsv")
