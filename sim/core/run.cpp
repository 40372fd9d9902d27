#include "run.h"

#include <stdexcept>

#include "recordings.h"
#include "script_port.h"

namespace mulcon::sim {

int exitStatus(StopKind kind)
{
    switch (kind) {
    case StopKind::EndOfInput:
        return 0;
    case StopKind::Halt:
        return 2;
    case StopKind::Fault:
    case StopKind::Lockup:
        return 3;
    case StopKind::TimeLimit:
        return 4;
    case StopKind::Interrupted:
        return 130;
    case StopKind::Step:
    case StopKind::Breakpoint:
    case StopKind::Watchpoint:
        break;
    }
    return 0;
}

RunResult run(const std::string& imagePath, const std::string& input, const RunOptions& options)
{
    Machine machine(ElfImage::load(imagePath));
    ScriptPort port(input);
    RunResult result;
    machine.setSerialPort(&port);
    machine.setInputTiming(options.inputTiming);
    machine.setCycleLimit(options.maxCycles);
    machine.setFastForward(options.fastForward);
    machine.setTerminalBaud(options.terminalBaud);
    machine.setObserver(options.observer);
    machine.setNoticeSink([&result](const std::string& text) { result.notices.push_back(text); });
    // scripts/coverage.sh runs the test tiers with this: each run adds a tracefile of the image.
    const auto coverageFile = observe::coverageFileFromEnvironment(imagePath);
    std::optional<observe::CoverageRecording> coverage;
    if (coverageFile) {
        coverage.emplace(imagePath, machine.image().segments());
        machine.addObserver(&coverage->observer());
    }

    const Stop stop = machine.run();
    if (coverage && !coverage->write(*coverageFile)) {
        throw std::runtime_error(*coverageFile + ": cannot write the coverage tracefile");
    }
    result.output = port.output();
    result.exit = stop.kind;
    result.status = exitStatus(stop.kind);
    result.reason = stop.reason;
    result.inputConsumed = port.consumed();
    result.stats = machine.stats();
    result.guestErrors = machine.device().guestErrors();
    return result;
}

} // namespace mulcon::sim
