# brenvo's single-day warning, daily report series and keyword trend on a 300,000-row device table.
if(TARGET veltora_basicstats_warning AND TARGET veltora_basicstats_charts)
  veltora_bench(brenvo_warning_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/brenvo_warning_bench.cpp
    DEPS veltora_basicstats_warning veltora_basicstats_charts)
endif()
