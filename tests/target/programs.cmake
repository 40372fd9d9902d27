# Target test programs: each <name>.cpp here is a program for the chip, linked with the platform and
# the reporting helper of common/; the host build runs each in the simulator (CMakeLists.txt here).
# Included by the cross build, which has mulcon_add_image, and by the host build for the list.
set(MULCON_TARGET_PROGRAMS boot_state sbrk_heap interrupt_handlers print_cases scan_cases strtod_sample
    float_product_cases core_timing interrupt_exits)
# Programs whose whole console output, for a given input, is compared with a text
# (target_console_test.cpp).
set(MULCON_TARGET_CONSOLE_PROGRAMS assertion_reports console_hooks report_console_instance report_systick_999hz)
# Programs that end otherwise, each checked by a test of its own here.
set(MULCON_TARGET_FAULT_PROGRAMS fault_causes)
# Programs that only benchmarks run (bench/).
set(MULCON_TARGET_BENCH_PROGRAMS strtod_bench_inputs)
# The C runtime start's init order, and the millisecond counter's wrap in the chip build.
list(APPEND MULCON_TARGET_PROGRAMS init_order tick_counter_wrap)
# Programs that end in a handler rather than at _exit (default_isr_test.cpp).
set(MULCON_TARGET_HALT_PROGRAMS default_handlers)

if(COMMAND mulcon_add_image)
  # The reporting helper and the raw UART, compiled once for all the programs.
  add_library(mulcon_target_report OBJECT ${CMAKE_CURRENT_LIST_DIR}/common/report.cpp
      ${CMAKE_CURRENT_LIST_DIR}/../common/raw_uart.cpp)
  target_link_libraries(mulcon_target_report PUBLIC mulcon_platform)
  target_include_directories(mulcon_target_report PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)
  foreach(program IN LISTS MULCON_TARGET_PROGRAMS MULCON_TARGET_CONSOLE_PROGRAMS MULCON_TARGET_FAULT_PROGRAMS
                          MULCON_TARGET_BENCH_PROGRAMS MULCON_TARGET_HALT_PROGRAMS)
    mulcon_add_image(${program} ${CMAKE_CURRENT_LIST_DIR}/${program}.cpp)
    target_link_libraries(${program} PRIVATE mulcon_target_report)
  endforeach()
  include(${CMAKE_CURRENT_LIST_DIR}/strtod_sample_lines.cmake)
endif()
