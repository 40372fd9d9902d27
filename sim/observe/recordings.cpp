#include "recordings.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "callgrind_writer.h"
#include "lcov_writer.h"

namespace mulcon::observe {

CodeReader flashReader(const std::vector<sim::Segment>& segments)
{
    auto flash = std::make_shared<std::vector<uint8_t>>(sim::ElfImage::kFlashEnd - sim::ElfImage::kFlashBase);
    for (const sim::Segment& s : segments) {
        for (size_t i = 0; i < s.bytes.size(); ++i) {
            if (s.address + i < flash->size()) {
                (*flash)[s.address + i] = s.bytes[i];
            }
        }
    }
    return [flash](uint32_t address) -> uint16_t {
        if (address + 1 >= flash->size()) {
            return 0;
        }
        return static_cast<uint16_t>((*flash)[address] | ((*flash)[address + 1] << 8));
    };
}

ProfileRecording::ProfileRecording(const std::string& imagePath, const std::vector<sim::Segment>& segments, Clock clock,
                                   ExceptionCycles exception)
    : map_(std::make_unique<SourceMap>(SourceMap::load(imagePath))),
      observer_(*map_, std::move(clock), flashReader(segments), exception)
{
}

bool ProfileRecording::write(const std::string& path, const std::string& command)
{
    const CallGraph& graph = observer_.finish();
    std::ofstream out(path);
    writeCallgrind(out, graph, command);
    return static_cast<bool>(out.flush());
}

CoverageRecording::CoverageRecording(const std::string& imagePath, const std::vector<sim::Segment>& segments)
    : map_(SourceMap::load(imagePath)),
      observer_(sim::ElfImage::kFlashBase, sim::ElfImage::kFlashEnd - sim::ElfImage::kFlashBase, flashReader(segments))
{
}

bool CoverageRecording::write(const std::string& path) const
{
    std::ofstream out(path);
    // The C library's and the compiler runtime's sources, named in their debug information, are
    // not on this machine: the tracefile holds the firmware's own.
    writeLcov(out, map_, observer_.coverage(), [](const std::string& file) { return std::filesystem::exists(file); });
    return static_cast<bool>(out.flush());
}

std::optional<std::string> coverageFileFromEnvironment(const std::string& imagePath)
{
    const char* dir = std::getenv("MULCON_COVERAGE_DIR");
    if (dir == nullptr || *dir == '\0') {
        return std::nullopt;
    }
    static std::atomic<unsigned> runs{0};
    return std::string(dir) + "/" + std::filesystem::path(imagePath).stem().string() + "-" + std::to_string(getpid()) +
           "-" + std::to_string(runs++) + ".info";
}

} // namespace mulcon::observe
