# The one-click device masking, the advanced filter and the key-column merge on generated device
# exports; bench/masking_pandas.py runs the same computations in pandas beside them.
veltora_bench_needs(masking_bench
  veltora_workbench_masking veltora_workbench_filters veltora_workbench_store veltora_export_generator)
veltora_bench(masking_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/masking_bench.cpp
  DEPS veltora_workbench_masking veltora_workbench_filters veltora_workbench_store veltora_export_generator)
