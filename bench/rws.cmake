# The real-world-study tools (regression runs, the propensity run, the encodings) on a generated
# 300,000-row study table; bench/rws_statsmodels.py compares them with statsmodels, scipy and pandas
# on the same data (written by rws_data, with the C++ results it checks).
veltora_bench_needs(rws_bench veltora_workbench_rws)
veltora_bench(rws_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/rws_bench.cpp DEPS veltora_workbench_rws)
find_package(nlohmann_json REQUIRED)
veltora_bench_tool(rws_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/rws_data.cpp
  DEPS veltora_workbench_rws veltora_io nlohmann_json::nlohmann_json)
