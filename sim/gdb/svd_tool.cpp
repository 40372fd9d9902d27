// mulcon-svd FILE: writes the chip's System View Description, as the build does for
// build/firmware/QT21H6.svd.
#include <fstream>
#include <iostream>

#include "svd_file.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: mulcon-svd FILE.svd" << std::endl;
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file << mulcon::gdb::chipSvd();
    file.close();
    if (!file) {
        std::cerr << "mulcon-svd: cannot write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
