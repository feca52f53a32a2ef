# Text-level building blocks the table operations run once per cell.
veltora_bench(bench_text SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_bench.cpp DEPS veltora_text)
