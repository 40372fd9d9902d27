// GDB round trip of mulcon-sim: 1,000 reads of a 4-byte peripheral register (SysTick LOAD) and of
// a RAM word through the remote serial protocol on the loopback interface, each timed from the
// request's first byte to the reply's last; prints the median, the 99th percentile and the mean.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <regex>
#include <string>
#include <vector>

#include "raw_client.h"

extern char** environ;

namespace {

constexpr int kReads = 1000;

struct Simulator {
    pid_t pid = -1;
    int port = 0;
};

// mulcon-sim --gdb 0 on the image, its port taken from its announcement on stderr.
Simulator startSimulator()
{
    int errors[2];
    if (pipe(errors) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    const char* argv[] = {MULCON_SIM_PATH, "--gdb", "0", MULCON_IMAGE_PATH, nullptr};
    Simulator sim;
    if (posix_spawn(&sim.pid, MULCON_SIM_PATH, &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        return {};
    }
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    std::string text;
    std::smatch found;
    char chunk[256];
    while (!std::regex_search(text, found, std::regex("127\\.0\\.0\\.1:(\\d+)"))) {
        ssize_t got = read(errors[0], chunk, sizeof chunk);
        if (got <= 0) {
            return {};
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    sim.port = std::stoi(found[1]);
    return sim;
}

int connectTo(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Microseconds of each exchange of `request`; empty when an answer was not `expected`.
std::vector<double> time(mulcon::gdb::test::RawClient& client, const std::string& request, const std::string& expected)
{
    std::vector<double> micros;
    for (int i = 0; i < kReads; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::string reply = client.exchange(request);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (reply != expected) {
            std::fprintf(stderr, "gdb_round_trip: %s answered %s, not %s\n", request.c_str(), reply.c_str(),
                         expected.c_str());
            return {};
        }
    }
    return micros;
}

void print(const char* what, std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const double mean = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    std::printf("%-34s median %7.1f us   p99 %7.1f us   mean %7.1f us   (%zu reads)\n", what, micros[micros.size() / 2],
                micros[micros.size() * 99 / 100], mean, micros.size());
}

} // namespace

int main()
{
    Simulator sim = startSimulator();
    if (sim.pid < 0 || sim.port == 0) {
        std::fprintf(stderr, "gdb_round_trip: mulcon-sim did not start its GDB server\n");
        return 1;
    }
    int fd = connectTo(sim.port);
    if (fd < 0) {
        std::fprintf(stderr, "gdb_round_trip: cannot connect to port %d\n", sim.port);
        kill(sim.pid, SIGTERM);
        return 1;
    }
    int status = 0;
    {
        mulcon::gdb::test::RawClient client(fd);
        client.exchange("qSupported:swbreak+;hwbreak+");
        // SysTick LOAD is 0 at reset; the RAM word at the top of the stack holds the power-on fill.
        std::vector<double> peripheral = time(client, "me000e014,4", "00000000");
        std::vector<double> ram = time(client, "m200005fc,4", "a5a5a5a5");
        if (peripheral.empty() || ram.empty()) {
            status = 1;
        } else {
            print("GDB m of SysTick LOAD (4 bytes)", peripheral);
            print("GDB m of a RAM word (4 bytes)", ram);
        }
        client.sendPacket("k");
    }
    waitpid(sim.pid, nullptr, 0);
    return status;
}
