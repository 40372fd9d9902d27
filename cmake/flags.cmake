# Compiler flags shared by the host and the target builds of the firmware sources.
set(MULCON_WARNINGS -Wall -Wextra -Werror)
set(MULCON_FIRMWARE_CXX_FLAGS
    ${MULCON_WARNINGS}
    -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fsigned-char -ffp-contract=off)

# Link-time optimisation of the firmware image. The objects carry their regular code beside the
# optimiser's intermediate form, so the delivered object modules and the programs linked without
# LTO keep the code each module compiles to on its own.
set(MULCON_LTO_COMPILE_FLAGS -flto -ffat-lto-objects)
# One partition: the whole image is optimised as one unit, and the code does not depend on how the
# optimiser would split it.
set(MULCON_LTO_LINK_FLAGS -flto -flto-partition=one)
# Functions the link keeps under their names although the optimiser could fold them into their one
# caller: main, which only the start-up's assembly calls (the optimiser does not read it); SystemInit,
# where a debugger stepping out of reset arrives; the system's own strtod under both its names.
foreach(symbol main SystemInit zmt_strtod strtod)
  list(APPEND MULCON_LTO_LINK_FLAGS -Wl,--undefined=${symbol})
endforeach()
# A program linked without LTO from these objects says so; the linker would optimise them otherwise.
set(MULCON_NO_LTO_LINK_FLAGS -fno-lto)

# The firmware's include directories: every inc/ and include/ folder of the module layout.
set(MULCON_FW_ROOT ${CMAKE_CURRENT_LIST_DIR}/../firmware)
set(MULCON_FIRMWARE_INCLUDES
    ${MULCON_FW_ROOT}/SDK/platform/devices
    ${MULCON_FW_ROOT}/SDK/platform/devices/QT21H6/include
    ${MULCON_FW_ROOT}/SDK/platform/devices/QT21H6/startup
    ${MULCON_FW_ROOT}/SDK/platform/devices/startup
    ${MULCON_FW_ROOT}/SDK/platform/hal/inc
    ${MULCON_FW_ROOT}/SDK/platform/system/inc
    ${MULCON_FW_ROOT}/SDK/platform/osa/inc
    ${MULCON_FW_ROOT}/SDK/platform/utilities/inc
    ${MULCON_FW_ROOT}/Generated_Code
    ${MULCON_FW_ROOT}/Static_Code/System
    ${MULCON_FW_ROOT}/Sources)
