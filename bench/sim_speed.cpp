// Figures of the simulator: instructions and simulated cycles per host second on a busy core, on
// store-heavy code (side by side with QEMU's JIT on the same image), on critical sections that meet
// a pending tick and on line-bound workloads, as times the chip's real time at 48 MHz, and the host
// CPU it uses while the firmware waits for input.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "run.h"

namespace {

constexpr double kChipHz = 48e6;

std::string benchImage(const std::string& name)
{
    return std::string(MULCON_BENCH_IMAGES_DIR) + "/sim_bench_" + name + ".elf";
}

struct Figures {
    mulcon::sim::RunResult result;
    double host = 0.0; // seconds, the best of three runs against host noise
};

// A long benchmark says on stderr what it is measuring, so the figures on stdout stay clean.
void progress(const char* what)
{
    static int done = 0;
    std::fprintf(stderr, "sim_speed: [%d] %s\n", ++done, what);
}

Figures bestOfThree(const std::string& image, const std::string& input, bool fastForward)
{
    mulcon::sim::RunOptions options;
    options.fastForward = fastForward;
    options.maxCycles = 0;
    Figures figures;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        figures.result = mulcon::sim::run(image, input, options);
        const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        figures.host = i == 0 ? host : std::min(figures.host, host);
    }
    return figures;
}

double millionsPerSecond(uint64_t count, double seconds)
{
    return static_cast<double>(count) / seconds / 1e6;
}

// One row: how much ran, how fast, and how many times the chip's real time at 48 MHz.
void speed(const char* what, const std::string& image, const std::string& input, bool fastForward = true)
{
    progress(what);
    const Figures f = bestOfThree(image, input, fastForward);
    const mulcon::sim::MachineStats& s = f.result.stats;
    std::printf("%-46s %11llu %11llu %8.3f %9.1f %9.2f  %s\n", what, static_cast<unsigned long long>(s.instructions),
                static_cast<unsigned long long>(s.cycles), f.host, millionsPerSecond(s.instructions, f.host),
                millionsPerSecond(s.cycles, f.host) * 1e6 / kChipHz, mulcon::sim::stopKindName(f.result.exit));
}

struct PeerRun {
    std::string checksum;
    double seconds = 0.0; // the loop alone, as the guest measured it through semihosting
};

// The store-heavy image once on QEMU's Cortex-M0 board: the guest reports "CHECKSUM NANOSECONDS"
// through semihosting (on QEMU's stderr). None when QEMU is missing or fails.
std::optional<PeerRun> qemuStoreLoop(const std::string& image)
{
    const std::string command = "qemu-system-arm -M microbit -display none -monitor none -serial null "
                                "-semihosting-config enable=on,target=native -kernel " +
                                image + " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    char checksum[16] = {};
    unsigned long long nanoseconds = 0;
    const int fields = std::fscanf(pipe, "%15s %llx", checksum, &nanoseconds);
    if (pclose(pipe) != 0 || fields != 2 || nanoseconds == 0) {
        return std::nullopt;
    }
    return PeerRun{checksum, static_cast<double>(nanoseconds) / 1e9};
}

// The same instruction stream on mulcon-sim and on QEMU's JIT, side by side: in each round one run
// of ours right before one of QEMU's, so that both meet the same load of a shared host. Prints every
// round's ratio and the ratio of the two bests.
void peerComparison(const std::string& image)
{
    constexpr int kRounds = 5;
    progress("the store-heavy loop on mulcon-sim and qemu-system-arm, alternately");
    std::printf(
        "\nStore-heavy loop, the same image on both (qemu-system-arm -M microbit, semihosting for the result),\n"
        "%d rounds of one run each, ours first\n",
        kRounds);
    mulcon::sim::RunOptions options;
    options.maxCycles = 0;
    double oursBest = 0.0;
    double peerBest = 0.0;
    std::string oursChecksum;
    std::string peerChecksum;
    uint64_t instructions = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const mulcon::sim::RunResult ours = mulcon::sim::run(image, "", options);
        const double oursSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const auto peer = qemuStoreLoop(image);
        if (!peer) {
            std::printf("QEMU did not run the image (qemu-system-arm missing? scripts/setup.sh installs it)\n");
            return;
        }
        instructions = ours.stats.instructions;
        oursChecksum = ours.output.substr(0, ours.output.find('\n'));
        peerChecksum = peer->checksum;
        oursBest = round == 0 ? oursSeconds : std::min(oursBest, oursSeconds);
        peerBest = round == 0 ? peer->seconds : std::min(peerBest, peer->seconds);
        std::printf("  round %d: mulcon-sim %7.1f M instr/s, QEMU %7.1f M instr/s, ratio %.2f\n", round + 1,
                    millionsPerSecond(instructions, oursSeconds), millionsPerSecond(instructions, peer->seconds),
                    peer->seconds / oursSeconds);
    }
    std::printf("%-46s %9.1f M instr/s (best, whole run)\n", "mulcon-sim", millionsPerSecond(instructions, oursBest));
    std::printf("%-46s %9.1f M instr/s (best, the loop, timed by the guest)\n", "QEMU TCG",
                millionsPerSecond(instructions, peerBest));
    std::printf("%-46s %9.2f (goal: at least 0.5)\n", "ratio mulcon-sim / QEMU, of the bests", peerBest / oursBest);
    std::printf("%-46s %s\n", "checksums",
                oursChecksum == peerChecksum ? ("both " + oursChecksum).c_str()
                                             : ("DIFFER: " + oursChecksum + " / " + peerChecksum).c_str());
}

// mulcon-sim on `image` with a pipe as its input that stays silent for `wait`, then closes: the
// CPU time the simulator used over that time.
void waitingCpu(const char* what, const std::string& image, std::chrono::milliseconds wait)
{
    progress(what);
    std::fflush(stdout); // the child must not print what is buffered here
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[0], 0);
        close(fds[1]);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execl(MULCON_SIM_PATH, MULCON_SIM_PATH, image.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[0]);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(wait);
    close(fds[1]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%-44s %.3f s CPU over %.3f s waiting (%.2f %%), exit status %d\n", what, cpu, wall, 100.0 * cpu / wall,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

std::string calculatorSession(int exchanges)
{
    std::string input;
    for (int i = 0; i < exchanges; ++i) {
        input += std::to_string(i) + ".25\n" + std::to_string(3 * i + 1) + "\n";
    }
    return input;
}

} // namespace

int main()
{
    std::printf(
        "Simulator speed, best of three runs, in Cortex-M0+ cycles. Bare images run the core at its 4 MHz\n"
        "reset clock, the firmware at 48 MHz; x real time is simulated cycles per host second over 48 MHz.\n\n");
    std::printf("%-46s %11s %11s %8s %9s %9s  %s\n", "workload", "instr", "cycles", "host s", "M instr/s", "x real",
                "end");
    speed("busy loop: registers only, 20 M rounds", benchImage("busy_loop"), "");
    speed("store-heavy loop: RAM checksum, 100000 rounds", benchImage("store_loop"), "");
    speed("PRIMASK sections meeting a pending tick", benchImage("critical_sections"), "");
    speed("UART flood: 4000 characters at 19230 baud", benchImage("uart_flood"), "");
    speed("UART flood, fast-forward off", benchImage("uart_flood"), "", false);
    const bool firmware = std::filesystem::exists(MULCON_IMAGE_PATH);
    if (firmware) {
        speed("mulcon.elf: 50 calculator exchanges", MULCON_IMAGE_PATH, calculatorSession(50));
        speed("mulcon.elf: 50 exchanges, fast-forward off", MULCON_IMAGE_PATH, calculatorSession(50), false);
    }
    peerComparison(benchImage("store_loop"));
    std::printf("\nHost CPU while the firmware waits for input (input on a silent pipe)\n");
    waitingCpu("bare echo image", benchImage("echo"), std::chrono::milliseconds(2000));
    if (firmware) {
        waitingCpu("mulcon.elf at its prompt, SysTick at 1 ms", MULCON_IMAGE_PATH, std::chrono::milliseconds(2000));
    }
    return 0;
}
