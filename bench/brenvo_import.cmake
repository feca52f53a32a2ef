# brenvo's "导入数据" on a generated 100,000-row device export beside the bare read of the same file:
# the import with the cleaning the program installs and the default configuration package, and the
# time of each of its parts.
veltora_bench_needs(brenvo_import_bench
  veltora_basicstats_cleaning_windows veltora_basicstats_statistics veltora_export_generator def_zip)
veltora_bench(brenvo_import_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brenvo_import_bench.cpp
  DEPS veltora_basicstats_cleaning_windows veltora_basicstats_cleaning veltora_basicstats_importing
       veltora_basicstats_statistics veltora_io veltora_platform veltora_export_generator)
target_compile_definitions(brenvo_import_bench PRIVATE VELTORA_PROGRAM_DIR="${VELTORA_PROGRAM_DIR}")
add_dependencies(brenvo_import_bench def_zip)
