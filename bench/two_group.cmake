# The per-event chi-square and Fisher tests on 10,000 generated events; bench/two_group_scipy.py
# runs SciPy on the same events and compares every value.
veltora_bench_needs(two_group_bench veltora_workbench_stattests)
add_library(veltora_bench_two_group_data STATIC ${CMAKE_CURRENT_LIST_DIR}/two_group_data.cpp)
target_compile_options(veltora_bench_two_group_data PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(veltora_bench_two_group_data PUBLIC veltora_table)
veltora_bench(two_group_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/two_group_bench.cpp
  DEPS veltora_bench_two_group_data veltora_workbench_stattests)
veltora_bench_tool(two_group_bench_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/two_group_bench_data.cpp
  DEPS veltora_bench_two_group_data veltora_workbench_stattests veltora_io)
