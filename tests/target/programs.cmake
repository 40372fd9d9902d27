# Target test programs: each <name>.cpp here is a program for the chip, linked with the platform and
# the reporting helper of common/; the host build runs each in the simulator (CMakeLists.txt here).
# Included by the cross build, which has mulcon_add_image, and by the host build for the list.
set(MULCON_TARGET_PROGRAMS boot_state)

if(COMMAND mulcon_add_image)
  foreach(program IN LISTS MULCON_TARGET_PROGRAMS)
    mulcon_add_image(${program} ${CMAKE_CURRENT_LIST_DIR}/${program}.cpp ${CMAKE_CURRENT_LIST_DIR}/common/report.cpp)
    target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/common)
  endforeach()
endif()
