// Figures of the simulator: simulated cycles per host second on a busy core and on line-bound
// workloads, as a ratio to the chip's 48 MHz, and the host CPU it uses while the firmware waits for
// input.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "run.h"

namespace {

constexpr double kChipHz = 48e6;

std::string benchImage(const std::string& name)
{
    return std::string(MULCON_BENCH_IMAGES_DIR) + "/sim_bench_" + name + ".elf";
}

// The best of three runs, against host noise.
void speed(const char* what, const std::string& image, const std::string& input, bool fastForward = true)
{
    mulcon::sim::RunOptions options;
    options.fastForward = fastForward;
    options.maxCycles = 0;
    double best = 0.0;
    mulcon::sim::RunResult result;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        result = mulcon::sim::run(image, input, options);
        const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = i == 0 ? host : std::min(best, host);
    }
    const double cyclesPerSecond = static_cast<double>(result.stats.cycles) / best;
    std::printf("%-44s %11llu instr %11llu cycles %8.3f s simulated %7.3f s host  %8.1f M cycles/s = %7.2f x 48 MHz"
                "  (%s)\n",
                what, static_cast<unsigned long long>(result.stats.instructions),
                static_cast<unsigned long long>(result.stats.cycles), result.stats.seconds, best, cyclesPerSecond / 1e6,
                cyclesPerSecond / kChipHz, mulcon::sim::stopKindName(result.exit));
}

// mulcon-sim on `image` with a pipe as its input that stays silent for `wait`, then closes: the
// CPU time the simulator used over that time.
void waitingCpu(const char* what, const std::string& image, std::chrono::milliseconds wait)
{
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
    std::printf("Simulated cycles per host second (Cortex-M0+ cycles; bare images run the core at its\n"
                "4 MHz reset clock, the firmware at 48 MHz; best of three runs)\n");
    speed("busy loop: RAM checksum, 512000 rounds", benchImage("busy_loop"), "");
    speed("busy loop, fast-forward off", benchImage("busy_loop"), "", false);
    speed("UART-bound: 4000 characters at 19230 baud", benchImage("uart_flood"), "");
    speed("UART-bound, fast-forward off", benchImage("uart_flood"), "", false);
    const bool firmware = std::filesystem::exists(MULCON_IMAGE_PATH);
    if (firmware) {
        speed("mulcon.elf: 50 calculator exchanges", MULCON_IMAGE_PATH, calculatorSession(50));
        speed("mulcon.elf: 50 exchanges, fast-forward off", MULCON_IMAGE_PATH, calculatorSession(50), false);
    }
    std::printf("\nHost CPU while the firmware waits for input (input on a silent pipe)\n");
    waitingCpu("bare echo image", benchImage("echo"), std::chrono::milliseconds(2000));
    if (firmware) {
        waitingCpu("mulcon.elf at its prompt, SysTick at 1 ms", MULCON_IMAGE_PATH, std::chrono::milliseconds(2000));
    }
    return 0;
}
