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
} // namespace

VcdFile::VcdFile(const std::string& path, model::Device& device, sim::CoreObserver* alongside, uint64_t sizeLimit,
                 std::function<void(const Cut&)> onCut)
    : path_(path), file_(openForWriting(path)), trace_(device, file_, alongside)
{
    // The header goes out now, so a file that takes nothing (a full disk) fails before the run.
    if (!file_.flush()) {
        throw std::runtime_error(failure());
    }
    trace_.limit(sizeLimit, [this, sizeLimit, onCut = std::move(onCut)](const VcdWriter::Stop& stop) {
        if (!onCut) {
            return;
        }
        if (stop.failed) {
            onCut(Cut{true, failure()});
            return;
        }
        onCut(Cut{false, "the VCD file " + path_ + " reached its size limit of " + std::to_string(sizeLimit) +
                             " bytes; it ends at " + std::to_string(stop.time) +
                             " ns of simulated time and the run goes on (--vcd-limit sets the limit)"});
    });
}

std::string VcdFile::failure() const
{
    return "writing the VCD file " + path_ + " failed: " + std::strerror(errno);
}

void VcdFile::finish()
{
    if (!trace_.finish()) {
        throw std::runtime_error(failure());
    }
}

} // namespace mulcon::trace
