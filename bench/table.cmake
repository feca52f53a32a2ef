# Benchmarks of core/table and the generator of their synthetic data (also used by table_pandas.py).
add_library(veltora_bench_table_data STATIC ${CMAKE_CURRENT_LIST_DIR}/table_data.cpp)
target_compile_options(veltora_bench_table_data PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(veltora_bench_table_data PUBLIC veltora_table)
veltora_bench(table_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_bench.cpp DEPS veltora_bench_table_data)
veltora_bench_tool(table_bench_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_bench_data.cpp DEPS veltora_bench_table_data)
# Whole-row de-duplication of the generated device exports of tests/support.
veltora_bench_needs(table_dedupe_bench veltora_export_generator)
veltora_bench(table_dedupe_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/table_dedupe_bench.cpp
  DEPS veltora_export_generator veltora_table)
