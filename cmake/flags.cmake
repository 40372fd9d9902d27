# Compiler flags shared by the host and the target builds of the firmware sources.
set(MULCON_WARNINGS -Wall -Wextra -Werror)
set(MULCON_FIRMWARE_CXX_FLAGS
    ${MULCON_WARNINGS}
    -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fsigned-char -ffp-contract=off)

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
