// A run's profile or coverage from start to file, for mulcon-sim's --profile and --coverage and for
// the run helper (MULCON_COVERAGE_DIR): the image's source map, the observer to add to the
// machine, and the writer at the end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coverage_observer.h"
#include "elf_image.h"
#include "profile_observer.h"
#include "source_map.h"

namespace mulcon::observe {

// The halfwords of the image's flash, as loaded (0 where it loads nothing).
CodeReader flashReader(const std::vector<sim::Segment>& segments);

class ProfileRecording {
  public:
    // Throws std::runtime_error when the image's symbols cannot be read.
    ProfileRecording(const std::string& imagePath, const std::vector<sim::Segment>& segments, Clock clock,
                     ExceptionCycles exception);
    sim::CoreObserver& observer() { return observer_; }
    // Accounts the cycles up to now and writes the callgrind file; false when it cannot be written.
    bool write(const std::string& path, const std::string& command);

  private:
    std::unique_ptr<SourceMap> map_; // the observer keeps a reference: it must not move
    ProfileObserver observer_;
};

class CoverageRecording {
  public:
    CoverageRecording(const std::string& imagePath, const std::vector<sim::Segment>& segments);
    sim::CoreObserver& observer() { return observer_; }
    bool write(const std::string& path) const;

  private:
    SourceMap map_;
    CoverageObserver observer_;
};

// Where the run helper writes a run's coverage when MULCON_COVERAGE_DIR is set: a new file in
// that directory for each run, named after the image. None when the variable is unset or empty.
std::optional<std::string> coverageFileFromEnvironment(const std::string& imagePath);

} // namespace mulcon::observe
