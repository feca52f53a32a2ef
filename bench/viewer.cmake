# brenvo's report viewer opened and closed on a generated 100,000-row device export, and the
# drill-down of its largest row, against reading that export (needs a display). The export is cleaned
# with the default configuration package of the program folder, as a first import cleans it.
veltora_bench_needs(viewer_bench veltora_basicstats_viewer_windows veltora_export_generator def_zip)
veltora_bench(viewer_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/viewer_bench.cpp
  DEPS veltora_basicstats_viewer_windows veltora_basicstats_cleaning veltora_basicstats_importing
       veltora_basicstats_statistics veltora_io veltora_platform veltora_export_generator)
target_compile_definitions(viewer_bench PRIVATE VELTORA_PROGRAM_DIR="${VELTORA_PROGRAM_DIR}")
add_dependencies(viewer_bench def_zip)
