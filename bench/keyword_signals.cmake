# brenvo's keyword signals, drug evaluation and toolbox on a 300,000-row device export with a
# product structure; bench/keyword_signals_pandas.py runs the same steps in pandas side by side.
veltora_bench_needs(keyword_signals_bench
  veltora_basicstats_toolbox veltora_basicstats_evaluation veltora_export_generator)
veltora_bench(keyword_signals_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/keyword_signals_bench.cpp
  DEPS veltora_basicstats_toolbox veltora_basicstats_evaluation veltora_basicstats_keywords
       veltora_basicstats_cleaning veltora_export_generator veltora_io)
target_compile_definitions(keyword_signals_bench PRIVATE
  VELTORA_SHIPPED_RULES="${PROJECT_SOURCE_DIR}/data/defaults/0（范例）比例失衡关键字库.xls.d")
