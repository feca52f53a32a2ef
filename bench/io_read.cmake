# Reading generated national exports of three shapes with core/io (XLSX, XLS, CSV) against the time
# to inflate the XLSX sheet alone, and the table steps that share the readers' worker pool; compared
# with pandas, quiet, under load and on two cores, by io_read_pandas.py.
veltora_bench_needs(io_read_bench veltora_io veltora_export_generator)
find_package(ZLIB REQUIRED)
add_executable(io_read_bench ${CMAKE_CURRENT_LIST_DIR}/io_read_bench.cpp)
target_compile_options(io_read_bench PRIVATE ${VELTORA_WARNINGS})
target_link_libraries(io_read_bench PRIVATE veltora_io veltora_table veltora_export_generator benchmark::benchmark
  ZLIB::ZLIB)
