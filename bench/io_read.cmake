# Reading large XLSX workbooks (core/io) against the time to inflate the sheet alone; compared with
# pandas by io_read_pandas.py.
if(TARGET veltora_io)
  add_executable(io_read_bench ${CMAKE_CURRENT_LIST_DIR}/io_read_bench.cpp)
  target_compile_options(io_read_bench PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(io_read_bench PRIVATE veltora_io benchmark::benchmark)
endif()
