// Paths of the simulator's bare test images (tests/system/images) and of mulcon-sim.
#pragma once

#include <string>

inline std::string simImage(const std::string& name)
{
    return std::string(MULCON_SIM_IMAGES_DIR) + "/sim_image_" + name + ".elf";
}

inline const char* simExecutable()
{
    return MULCON_SIM_PATH;
}
