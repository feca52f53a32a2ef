# brenvo's import, normalisations and risk primitives; compared with pandas by basicstats_pandas.py.
veltora_bench_needs(basicstats_bench veltora_basicstats_importing veltora_export_generator)
add_library(veltora_bench_basicstats_data STATIC ${CMAKE_CURRENT_LIST_DIR}/basicstats_data.cpp)
target_compile_options(veltora_bench_basicstats_data PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(veltora_bench_basicstats_data PUBLIC veltora_bench_table_data veltora_table)
add_executable(basicstats_bench ${CMAKE_CURRENT_LIST_DIR}/basicstats_bench.cpp)
target_compile_options(basicstats_bench PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(basicstats_bench PRIVATE veltora_bench_basicstats_data veltora_basicstats_importing
                      veltora_basicstats_primitives veltora_export_generator benchmark::benchmark)
