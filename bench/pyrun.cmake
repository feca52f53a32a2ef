# Handing a generated device table of 300,000 rows to a code assistant's runner (tarnix-pyrun
# building `df` from typed column files) against pandas reading the same data as CSV, same run.
veltora_bench_needs(pyrun_bench veltora_workbench_assist_code veltora_export_generator tarnix-pyrun)
veltora_bench(pyrun_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pyrun_bench.cpp
  DEPS veltora_workbench_assist_code veltora_export_generator veltora_io)
target_compile_definitions(pyrun_bench PRIVATE VELTORA_PROGRAM_DIR="${VELTORA_PROGRAM_DIR}")
add_dependencies(pyrun_bench tarnix-pyrun)
