# brenvo's single-day warning on a synthetic 300,000-row device table and on the generator's
# 100,000-row device export (plain and with long narratives) as the import leaves it, with the
# default configuration package; the daily report series and the keyword trend.
veltora_bench_needs(brenvo_warning_bench
  veltora_basicstats_warning veltora_basicstats_charts veltora_basicstats_cleaning veltora_export_generator def_zip)
veltora_bench(brenvo_warning_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brenvo_warning_bench.cpp
  DEPS veltora_basicstats_warning veltora_basicstats_charts veltora_basicstats_cleaning veltora_basicstats_importing
       veltora_export_generator)
target_compile_definitions(brenvo_warning_bench PRIVATE VELTORA_PROGRAM_DIR="${VELTORA_PROGRAM_DIR}")
add_dependencies(brenvo_warning_bench def_zip)
