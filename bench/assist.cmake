# The row-mode batch run against the scripted chat service (concurrent against sequential), and
# the driver's own work on 100,000 rows; bench/assist_pandas.py runs the same steps in pandas.
veltora_bench_needs(assist_bench veltora_workbench_assist_batch veltora_test_chat)
veltora_bench(assist_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/assist_bench.cpp
  DEPS veltora_workbench_assist_batch veltora_test_chat)
