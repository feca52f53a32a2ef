# holvane's import, drug digest and sampling run on synthetic exports; bench/quality_pandas.py runs
# the same steps in pandas on the same data and compares results, times and peak memory.
veltora_bench_needs(quality_bench veltora_quality_sampling veltora_export_generator)
add_executable(quality_bench ${CMAKE_CURRENT_LIST_DIR}/quality_bench.cpp)
target_compile_options(quality_bench PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(quality_bench PRIVATE veltora_quality_sampling veltora_quality_importing
                      veltora_export_generator benchmark::benchmark)
