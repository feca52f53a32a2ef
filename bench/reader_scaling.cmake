# The readers' and the unpacker's time at 1×, 4× and 16× their input, in the shapes that a file built
# to hold a reader takes (long cells and lines, empty-cell spellings, long tokens, deep nesting,
# member counts).
veltora_bench_needs(reader_scaling_bench veltora_io veltora_platform)
veltora_bench(reader_scaling_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/reader_scaling_bench.cpp
  DEPS veltora_io veltora_platform)
