# The workbench's record text viewer on the dictionary text ("文件转字典") of generated device
# exports (needs a display).
veltora_bench_needs(record_viewer_bench veltora_workbench_frame veltora_export_generator)
veltora_bench(record_viewer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_viewer_bench.cpp
  DEPS veltora_workbench_frame veltora_export_generator)
