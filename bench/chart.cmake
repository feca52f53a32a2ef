# The chart renderer and the plotting tool's aggregation, compared with matplotlib and pandas by
# bench/chart_matplotlib.py.
veltora_bench_needs(chart_bench veltora_workbench_charts)
veltora_bench(chart_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/chart_bench.cpp
  DEPS veltora_chart veltora_workbench_charts)
