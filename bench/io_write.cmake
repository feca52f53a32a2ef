# Writing generated national exports with core/io (XLSX, XLS, CSV), and the program that writes the
# same exports for bench/io_write_pandas.py (and for reader benchmarks).
veltora_bench_needs(io_write_bench veltora_export_generator)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FREEXL REQUIRED IMPORTED_TARGET freexl)
veltora_bench(io_write_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/io_write_bench.cpp
  DEPS veltora_export_generator veltora_io PkgConfig::FREEXL)
veltora_bench_tool(export_data SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_data.cpp DEPS veltora_export_generator)
