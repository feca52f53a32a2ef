# The keyword-frequency tool on a 100,000-row free-text column: segmentation, stop words, word
# counts, rule marks and tag as the tool computes them. bench/keywords_pandas.py runs it and the same
# with python3-jieba and pandas on the same texts, and compares the counts and times.
veltora_bench_needs(bench_keywords veltora_workbench_tables)
veltora_bench(bench_keywords SOURCES ${CMAKE_CURRENT_LIST_DIR}/keywords_bench.cpp DEPS veltora_workbench_tables)
target_compile_definitions(bench_keywords PRIVATE
  VELTORA_SEGMENTER_DATA="${VELTORA_SEGMENTER_DATA_DIR}"
  VELTORA_STOPWORDS_TSV="${PROJECT_SOURCE_DIR}/data/defaults/资源库/lumo_ai.xlsx.d/2-通用停用词.tsv")
add_dependencies(bench_keywords veltora_segmenter_data)
