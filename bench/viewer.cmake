# brenvo's report viewer opened on a generated 100,000-row device table (needs a display).
if(TARGET veltora_basicstats_viewer_windows AND TARGET veltora_export_generator)
  veltora_bench(viewer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer_bench.cpp
    DEPS veltora_basicstats_viewer_windows veltora_basicstats_cleaning veltora_export_generator)
endif()
