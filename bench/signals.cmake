# The disproportionality signal tables on a synthetic 300,000-row report table, from the table and
# from a SQLite file of the same rows; bench/signals_pandas.py runs the table form in pandas.
veltora_bench_needs(signals_bench veltora_workbench_signals)
find_package(SQLite3 REQUIRED)
add_library(veltora_bench_signals_data STATIC ${CMAKE_CURRENT_LIST_DIR}/signals_data.cpp)
target_compile_options(veltora_bench_signals_data PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(veltora_bench_signals_data PUBLIC veltora_table PRIVATE SQLite::SQLite3)
veltora_bench(signals_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/signals_bench.cpp
  DEPS veltora_bench_signals_data veltora_workbench_signals)
veltora_bench_tool(signals_bench_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/signals_bench_data.cpp
  DEPS veltora_bench_signals_data veltora_workbench_signals)
