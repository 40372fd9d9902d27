// `mulcon-sim --vcd FILE`: the VCD trace of a run written to a file of bounded size. A trace grows by
// about 250 KB per simulated second of an idle console (the SysTick exception, IPSR and timestamps
// of each millisecond tick), so an hour-long session would fill almost a gigabyte.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "vcd_trace.h"

namespace mulcon::trace {

class VcdFile {
  public:
    static constexpr uint64_t kDefaultSizeLimit = uint64_t{1} << 30;

    // Why the trace stopped before the end of the run, told at once: a write failed, or the file
    // reached its size limit (the trace is complete up to that moment). `text` is one line.
    struct Cut {
        bool failed;
        std::string text;
    };

    // Writes at most about `sizeLimit` bytes (0: no limit) and tells `onCut` when the trace stops
    // early. Throws std::runtime_error with a one-line reason when `path` cannot be written.
    VcdFile(const std::string& path, model::Device& device, sim::CoreObserver* alongside,
            uint64_t sizeLimit = kDefaultSizeLimit, std::function<void(const Cut&)> onCut = {});

    // What the machine calls: the trace, and `alongside` through it.
    sim::CoreObserver& observer() { return trace_; }

    // The end of the run. Throws std::runtime_error when the file could not be written in full.
    void finish();

  private:
    // "writing the VCD file PATH failed: REASON", from errno just after the failed write.
    std::string failure() const;

    std::string path_;
    std::ofstream file_;
    VcdTrace trace_;
};

} // namespace mulcon::trace
