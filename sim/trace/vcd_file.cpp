#include "vcd_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mulcon::trace {
namespace {
// Opened before the trace exists, so a path that fails leaves the device untouched.
std::ofstream openForWriting(const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw std::runtime_error("cannot write the VCD file " + path + ": " + std::strerror(errno));
    }
    return file;
}
}  // namespace

VcdFile::VcdFile(const std::string& path, model::Device& device, sim::CoreObserver* alongside)
    : path_(path), file_(openForWriting(path)), trace_(device, file_, alongside)
{
}

void VcdFile::finish()
{
    if (!trace_.finish()) {
        throw std::runtime_error("writing the VCD file " + path_ + " failed: " + std::strerror(errno));
    }
}

}  // namespace mulcon::trace
