# Reading JSON from files: the data-encoding tool's trace files and JSON tables of generated device
# records, 10,000 and 100,000 entries each, so that the growth from one size to the other shows;
# bench/json_read_python.py reads the same files with Python's json module beside them.
veltora_bench_needs(json_read_bench veltora_workbench_rws veltora_export_generator)
veltora_bench(json_read_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_read_bench.cpp
  DEPS veltora_workbench_rws veltora_io veltora_export_generator)
