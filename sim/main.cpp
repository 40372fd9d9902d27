// mulcon-sim: runs a QT21H6 image with LPUART0 on the terminal, a pty or a loopback TCP port.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "debug_run.h"
#include "machine.h"
#include "recordings.h"
#include "run.h"
#include "semihosting.h"
#include "serial_port.h"
#include "trace_printer.h"
#include "vcd_file.h"

namespace {

std::atomic<mulcon::sim::Machine*> g_machine{nullptr};
int g_cancel = -1; // an eventfd, readable for good once SIGINT or SIGTERM came

// Ends the run in whatever it is doing: running, waiting for input, for a client or a debugger, or
// writing to a far end that has stopped reading.
extern "C" void onSignal(int)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_cancel, &one, sizeof one);
    if (auto* machine = g_machine.load()) {
        machine->requestStop();
    }
}

void installSignals()
{
    g_cancel = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (g_cancel < 0) {
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: a wait for input returns and the run loop sees the stop
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

struct Options {
    std::string image;
    std::string serial = "stdio";
    std::string inputTiming = "demand";
    std::string input; // a saved input of the image fuzz target
    uint32_t baud = 19200;
    bool trace = false;
    bool stats = false;
    std::string vcd;
    std::string profile;
    std::string coverage;
    uint64_t vcdLimit = mulcon::trace::VcdFile::kDefaultSizeLimit;
    uint64_t maxCycles = 0;
    double timeout = 0.0;
    int gdbPort = -1; // none: run at once
    bool ignoreSecurity = false;
    bool noSemihosting = false;
    bool strict = false;
};

// Host seconds for --timeout: 1e10 would overflow the clock's arithmetic, so there is a bound.
constexpr double kMaxTimeoutSeconds = 1e6;

CLI::Validator timeoutSeconds()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            char* end = nullptr;
            errno = 0;
            const double value = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || errno != 0 || !(value >= 0.0 && value <= kMaxTimeoutSeconds)) {
                return "expected seconds from 0 to 1000000 (0: no limit), got " + text;
            }
            return {};
        },
        "SECONDS");
}

CLI::Validator cycleCount()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            errno = 0;
            char* end = nullptr;
            const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            std::strtoull(text.c_str(), &end, 10);
            if (!digits || errno != 0) {
                return "expected a whole number of cycles from 0 to 18446744073709551615 (0: no limit), got " + text;
            }
            return {};
        },
        "CYCLES");
}

// A positive time shorter than the machine's millisecond counts as one, not as no limit.
std::chrono::milliseconds atLeastOneMillisecond(std::chrono::steady_clock::duration left)
{
    return std::max(std::chrono::milliseconds(1), std::chrono::ceil<std::chrono::milliseconds>(left));
}

// A saved input of the image fuzz target becomes the console's stdin: its first byte chooses the
// input timing as the fuzz target does (bit 0 set: line rate), the rest is what the far end sends.
void replayFuzzInput(Options& options)
{
    const int fd = ::open(options.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    uint8_t mode = 0;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::read(fd, &mode, 1) != 1) {
        const std::string why = fd < 0 ? std::strerror(errno) : "not a regular file with a mode byte";
        throw std::runtime_error("--input " + options.input + ": " + why);
    }
    if (options.serial != "stdio") {
        throw std::runtime_error("--input feeds the stdio console; it does not go with --serial " + options.serial);
    }
    ::fcntl(fd, F_SETFL, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    options.inputTiming = (mode & 1u) != 0 ? "line" : "demand";
}

int fail(const std::string& text)
{
    std::cerr << "mulcon-sim: " << text << std::endl;
    return mulcon::sim::kBadInputStatus;
}

// Notices can repeat; each distinct one is told once.
class Reporter {
  public:
    void operator()(const std::string& text)
    {
        if (seen_.insert(text).second) {
            std::cerr << "mulcon-sim: " << text << std::endl;
        }
    }

  private:
    std::set<std::string> seen_;
};

// The device tells each guest error once per register and PC: one line with the function it came
// from, in the trace's own form when there is one.
void reportGuestErrors(mulcon::sim::Machine& machine, mulcon::sim::TracePrinter* trace)
{
    machine.device().setGuestErrorReporter([&machine, trace](const mulcon::model::GuestError& error) {
        if (trace != nullptr) {
            trace->guestError(error);
        } else {
            const mulcon::sim::Symbol* function = machine.image().symbolAt(error.pc);
            std::cerr << "mulcon-sim: guest error: " << error.text() << (function ? " in " + function->display : "")
                      << std::endl;
        }
    });
}

// Semihosting's console: the simulator's stdout and stdin, shared with LPUART0 (in order, through
// its port) when that is on stdio too.
mulcon::sim::SemihostingHost semihostingHost(const Options& options, mulcon::sim::SerialPort& port)
{
    using namespace mulcon::sim;
    const bool shared = options.serial == "stdio";
    SemihostingHost host;
    host.out = [shared, &port](std::span<const uint8_t> bytes) {
        if (shared) {
            for (uint8_t byte : bytes) {
                port.write(byte);
            }
            return;
        }
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    };
    host.err = [](std::span<const uint8_t> bytes) {
        std::cerr.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    host.in = [shared, &port]() -> std::optional<uint8_t> {
        if (shared) {
            const ReadResult got = port.read(-1);
            return got.status == ReadStatus::Byte ? std::optional<uint8_t>(got.byte) : std::nullopt;
        }
        const int c = std::fgetc(stdin);
        return c == EOF ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(c));
    };
    host.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return host;
}

int simulate(const Options& options)
{
    using namespace mulcon::sim;
    installSignals();
    const auto started = std::chrono::steady_clock::now();
    WaitLimits limits{std::nullopt, g_cancel};
    if (options.timeout > 0.0) {
        limits.deadline = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(options.timeout));
    }
    auto machine = std::make_unique<Machine>(ElfImage::load(options.image));
    if (machine->secured()) {
        const bool locked = options.gdbPort >= 0 && !options.ignoreSecurity;
        std::cerr << "mulcon-sim: the flash configuration secures the chip (FSEC bits 1:0 are not 0b10)"
                  << (locked ? ": the debugger gets no memory access, as on the chip (--ignore-security lifts this)"
                             : "; it runs as usual")
                  << std::endl;
    }
    const std::string coverageFile = options.coverage.empty()
                                         ? mulcon::observe::coverageFileFromEnvironment(options.image).value_or("")
                                         : options.coverage;
    // A file that cannot be written is told before the run (and before a terminal waits for it), not after it.
    for (const std::string& file : {options.profile, coverageFile}) {
        if (!file.empty() && !std::ofstream(file)) {
            return fail(file + ": cannot be written");
        }
    }
    std::unique_ptr<SerialPort> port;
    try {
        port = openSerialPort(options.serial, std::cerr, limits);
    } catch (const WaitEnded& ended) {
        std::cerr << "mulcon-sim: " << ended.what() << std::endl;
        return exitStatus(ended.why == WaitEnd::TimedOut ? StopKind::TimeLimit : StopKind::Interrupted);
    }
    Reporter report;
    machine->device().setStrict(options.strict);
    machine->setNoticeSink([&report](const std::string& text) { report(text); });
    machine->setSerialPort(port.get());
    machine->setInputTiming(options.inputTiming == "line" ? mulcon::model::InputTiming::LineRate
                                                          : mulcon::model::InputTiming::OnDemand);
    machine->setTerminalBaud(options.baud);
    machine->setCycleLimit(options.maxCycles);
    if (limits.deadline) {
        machine->setTimeLimit(atLeastOneMillisecond(*limits.deadline - std::chrono::steady_clock::now()));
    }
    std::unique_ptr<MachineSemihosting> semihosting;
    if (!options.noSemihosting) {
        semihosting = std::make_unique<MachineSemihosting>(semihostingHost(options, *port));
        machine->setBkptHandler(semihosting.get());
    }
    TracePrinter trace(*machine, std::cerr);
    if (options.trace) {
        machine->setObserver(&trace);
    }
    reportGuestErrors(*machine, options.trace ? &trace : nullptr);
    std::unique_ptr<mulcon::trace::VcdFile> vcd;
    bool vcdFailed = false; // the run stops at once: the trace asked for cannot be had
    if (!options.vcd.empty()) {
        CoreObserver* alongside = options.trace ? &trace : nullptr;
        vcd = std::make_unique<mulcon::trace::VcdFile>(options.vcd, machine->device(), alongside, options.vcdLimit,
                                                       [&machine, &vcdFailed](const mulcon::trace::VcdFile::Cut& cut) {
                                                           std::cerr << "mulcon-sim: " << cut.text << std::endl;
                                                           if (cut.failed) {
                                                               vcdFailed = true;
                                                               machine->requestStop();
                                                           }
                                                       });
        machine->setObserver(&vcd->observer());
    }

    // Profile and coverage observe the run alongside the trace and the waveform.
    std::optional<mulcon::observe::ProfileRecording> profile;
    if (!options.profile.empty()) {
        profile.emplace(
            options.image, machine->image().segments(), [&machine] { return machine->cycles(); },
            mulcon::observe::ExceptionCycles{Machine::kExceptionEntryCycles, Machine::kExceptionReturnCycles});
        machine->addObserver(&profile->observer());
    }
    std::optional<mulcon::observe::CoverageRecording> coverage;
    if (!coverageFile.empty()) {
        coverage.emplace(options.image, machine->image().segments());
        machine->addObserver(&coverage->observer());
    }

    g_machine.store(machine.get());
    if (cancelled(limits)) {
        machine->requestStop(); // the signal came before there was a machine to stop
    }
    const auto runStarted = std::chrono::steady_clock::now();
    const Stop stop = options.gdbPort < 0
                          ? machine->run()
                          : mulcon::gdb::runUnderDebugger(
                                *machine, *port, static_cast<uint16_t>(options.gdbPort), std::cerr, limits,
                                options.ignoreSecurity ? mulcon::gdb::MachineTarget::Security::Ignored
                                                       : mulcon::gdb::MachineTarget::Security::AsConfigured);
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - runStarted).count();
    g_machine.store(nullptr);
    port->flush();
    port.reset(); // the terminal gets its settings back before anything more is printed

    if (vcdFailed) {
        return kBadInputStatus;
    }
    const std::optional<int> exited = semihosting ? semihosting->exitStatus() : std::nullopt;
    if (exited) {
        std::cerr << "mulcon-sim: the program exited through semihosting with status " << *exited << std::endl;
    } else {
        std::cerr << "mulcon-sim: " << stop.reason << std::endl;
    }
    if (options.stats) {
        printStats(std::cerr, machine->stats(), host);
    }
    if (vcd) {
        vcd->finish();
    }
    if (profile && !profile->write(options.profile, options.image)) {
        return fail(options.profile + ": cannot write the profile");
    }
    if (coverage && !coverage->write(coverageFile)) {
        return fail(coverageFile + ": cannot write the coverage tracefile");
    }
    return exited ? *exited : exitStatus(stop.kind);
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"Runs a QT21H6 firmware image in the simulator, with LPUART0 on the terminal.\n"
                 "Exit status: 0 end of input, 1 bad options or image, 2 halt, 3 fault or lockup, 4 time limit, "
                 "130 interrupted; a semihosting exit gives the program's status.",
                 "mulcon-sim"};
    app.set_version_flag("--version",
                         std::string("mulcon-sim ") + MULCON_VERSION + "\ntiming model: " + mulcon::sim::timingModel());
    app.add_option("IMAGE.elf", options.image, "the ELF image to run")->required();
    app.add_option("--serial", options.serial, "where LPUART0 goes: stdio, pty or tcp:PORT (127.0.0.1 only)")
        ->default_val("stdio");
    app.add_option("--input-timing", options.inputTiming,
                   "demand: each byte when the firmware waits for it; line: back to back at the line rate")
        ->check(CLI::IsMember({"demand", "line"}))
        ->default_val("demand");
    app.add_option("--baud", options.baud, "the terminal's rate, checked against the firmware's")
        ->check(CLI::Range(1u, 10000000u))
        ->default_val(19200);
    app.add_option("--input", options.input,
                   "feed LPUART0 from a saved input of the image fuzz target (its first byte chooses the input "
                   "timing: bit 0 set is line)")
        ->type_name("FILE");
    app.add_flag("--trace", options.trace, "print register accesses, exceptions and faults on stderr");
    app.add_flag("--stats", options.stats,
                 "print the timing model, instructions, cycles, time, stack and UART figures at the end");
    app.add_option("--vcd", options.vcd, "write a waveform trace of LPUART0's pins, SysTick, IPSR and PRIMASK to FILE")
        ->type_name("FILE");
    app.add_option("--profile", options.profile,
                   "write a callgrind profile of the run to FILE: cycles and instructions per function and source "
                   "line, with the calls (callgrind_annotate, KCachegrind)")
        ->type_name("FILE");
    app.add_option("--coverage", options.coverage,
                   "write the firmware's line, function and branch coverage of the run to FILE as an lcov tracefile")
        ->type_name("FILE");
    app.add_option("--vcd-limit", options.vcdLimit,
                   "end the waveform trace when its file reaches SIZE (bytes, or with k, M or G; 0: no limit)")
        ->transform(CLI::AsSizeValue(false))
        ->type_name("SIZE")
        ->default_str("1G");
    app.add_option("--gdb", options.gdbPort,
                   "serve GDB on 127.0.0.1:PORT (0: any free port), the core held at reset until it attaches")
        ->check(CLI::Range(0, 65535));
    app.add_flag("--no-semihosting", options.noSemihosting,
                 "no semihosting: BKPT 0xAB faults as on a board without a debug probe");
    app.add_flag("--ignore-security", options.ignoreSecurity,
                 "give the debugger memory access even when the flash configuration secures the chip");
    app.add_flag("--strict", options.strict,
                 "make guest errors (bits of no field, wrong access width, unmodelled registers) faults: "
                 "HardFault with the guest error as its cause");
    app.add_option("--max-cycles", options.maxCycles, "stop after this many core cycles (0: no limit)")
        ->check(cycleCount());
    app.add_option("--timeout", options.timeout,
                   "stop after this many seconds of host time, the waits for a client or debugger included "
                   "(0: no limit)")
        ->check(timeoutSeconds());

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << std::endl;
        return 0;
    } catch (const CLI::ParseError& error) {
        return fail(std::string(error.what()) + " (see --help)");
    }
    try {
        if (!options.input.empty()) {
            replayFuzzInput(options);
        }
        return simulate(options);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}
