# Word segmentation and word counts of a free-text column; bench/segmenter_jieba.py runs it and
# compares its tokens and speed with python3-jieba on the same texts.
veltora_bench(bench_segmenter SOURCES ${CMAKE_CURRENT_LIST_DIR}/segmenter_bench.cpp DEPS veltora_text)
target_compile_definitions(bench_segmenter PRIVATE
  VELTORA_SEGMENTER_DATA="${VELTORA_SEGMENTER_DATA_DIR}")
add_dependencies(bench_segmenter veltora_segmenter_data)
