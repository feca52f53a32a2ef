# brenvo's cleaning stage and grouped statistics; compared with pandas by statistics_pandas.py.
veltora_bench_needs(statistics_bench veltora_basicstats_statistics veltora_export_generator)
add_executable(statistics_bench ${CMAKE_CURRENT_LIST_DIR}/statistics_bench.cpp)
target_compile_options(statistics_bench PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(statistics_bench PRIVATE veltora_basicstats_statistics veltora_basicstats_cleaning
                      veltora_export_generator veltora_io benchmark::benchmark)
