// `mulcon-sim --vcd FILE`: the VCD trace of a run written to a file.
#pragma once

#include <fstream>
#include <string>

#include "vcd_trace.h"

namespace mulcon::trace {

class VcdFile {
public:
    // Throws std::runtime_error with a one-line reason when `path` cannot be written.
    VcdFile(const std::string& path, model::Device& device, sim::CoreObserver* alongside);

    // What the machine calls: the trace, and `alongside` through it.
    sim::CoreObserver& observer() { return trace_; }

    // The end of the run. Throws std::runtime_error when the file could not be written in full.
    void finish();

private:
    std::string path_;
    std::ofstream file_;
    VcdTrace trace_;
};

}  // namespace mulcon::trace
