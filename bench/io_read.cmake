# Reading generated national device exports with core/io (XLSX, XLS, CSV) against the time to
# inflate the XLSX sheet alone; compared with pandas by io_read_pandas.py.
if(TARGET veltora_io AND TARGET veltora_export_generator)
  add_executable(io_read_bench ${CMAKE_CURRENT_LIST_DIR}/io_read_bench.cpp)
  target_compile_options(io_read_bench PRIVATE ${VELTORA_WARNINGS})
  target_link_libraries(io_read_bench PRIVATE veltora_io veltora_export_generator benchmark::benchmark)
endif()
