// Nothing mulcon-sim waits for keeps it from ending: SIGINT and SIGTERM end it with status 130 within
// a second in every state it can be in (running, waiting for input, for a client or a debugger,
// writing to a far end that stopped reading, a debugger attached with the core halted or running),
// and --timeout ends the waits for a far end to come with status 4.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "file_text.h"
#include "sim_images.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string scratch(const std::string& name)
{
    return testing::TempDir() + "/sim_waits_" + std::to_string(getpid()) + "_" + name;
}

// Bytes in a file, opened for reading as a child's stdin.
int inputFile(const std::string& bytes)
{
    const std::string path = scratch("in");
    std::ofstream(path, std::ios::binary) << bytes;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

int connectLoopback(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Writes `byte` to `fd` (non-blocking) until the far side has stopped taking anything for a while:
// the simulator is then blocked on its own output to us.
bool floodUntilStuck(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string chunk(4096, 'a');
    auto lastTaken = Clock::now();
    for (const auto end = Clock::now() + 10s; Clock::now() < end;) {
        if (write(fd, chunk.data(), chunk.size()) > 0) {
            lastTaken = Clock::now();
        } else if (Clock::now() - lastTaken > 300ms) {
            return true;
        } else {
            std::this_thread::sleep_for(5ms);
        }
    }
    return false;
}

// True once what waits unread in the pipe `fd` has stopped growing, far beyond a buffer's worth: the
// writer is blocked.
bool fillsUp(int fd)
{
    int queued = 0;
    auto lastGrew = Clock::now();
    for (const auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(5ms)) {
        int now = 0;
        ioctl(fd, FIONREAD, &now);
        if (now != queued) {
            queued = now;
            lastGrew = Clock::now();
        } else if (queued >= 32768 && Clock::now() - lastGrew > 300ms) {
            return true;
        }
    }
    return false;
}

// mulcon-sim as a child: stdin and stdout on descriptors the scenario chose, stderr to a file.
class Simulator {
  public:
    Simulator(const std::vector<std::string>& args, int in, int out) : err_(scratch("err"))
    {
        // Emptied here, not in the child, so nothing of the last run is taken for this one's.
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(simExecutable())};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(err);
    }
    ~Simulator()
    {
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    std::string err() const { return readFile(err_); }

    // The first match of `pattern`'s group 1 on stderr, waiting a few seconds for it.
    std::string awaitErr(const std::string& pattern) const
    {
        std::smatch found;
        for (const auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(10ms)) {
            const std::string text = err();
            if (std::regex_search(text, found, std::regex(pattern))) {
                return found[1];
            }
        }
        return "";
    }

    void signal(int number) const { kill(pid_, number); }

    // The exit status, if the process exited within `limit`.
    std::optional<int> exitWithin(std::chrono::milliseconds limit)
    {
        for (const auto end = Clock::now() + limit; !status_ && Clock::now() < end;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        return status_;
    }

  private:
    std::string err_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// What a state needs to last until the signal: the simulator and the descriptors of its far ends.
struct Scenario {
    std::optional<Simulator> sim;
    std::vector<int> held;

    ~Scenario()
    {
        sim.reset();
        for (int fd : held) {
            close(fd);
        }
    }
    int hold(int fd)
    {
        held.push_back(fd);
        return fd;
    }
    // stdin on a pipe the test keeps open and silent; stdout to /dev/null.
    void start(const std::vector<std::string>& args)
    {
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        hold(in[1]);
        sim.emplace(args, hold(in[0]), hold(open("/dev/null", O_WRONLY | O_CLOEXEC)));
    }
    // A debugger connected to the simulator, after the first exchange.
    int attachDebugger()
    {
        const std::string port = sim->awaitErr("GDB server on 127\\.0\\.0\\.1:(\\d+)");
        const int fd = port.empty() ? -1 : hold(connectLoopback(static_cast<uint16_t>(std::stoi(port))));
        const std::string query = "$?#3f";
        if (fd < 0 || write(fd, query.data(), query.size()) != static_cast<ssize_t>(query.size())) {
            return -1;
        }
        std::string reply;
        pollfd p{fd, POLLIN, 0};
        while (reply.find('#') == std::string::npos && poll(&p, 1, 5000) == 1) {
            char chunk[256];
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                return -1;
            }
            reply.append(chunk, static_cast<size_t>(got));
        }
        return reply.find("$S05#") != std::string::npos || reply.find("$T05") != std::string::npos ? fd : -1;
    }
};

void settle()
{
    std::this_thread::sleep_for(200ms);
}

struct State {
    const char* name;
    std::function<void(Scenario&)> enter; // returns once the simulator is in the state
};

std::vector<State> states()
{
    return {
        {"Running",
         [](Scenario& s) {
             s.sim.emplace(std::vector<std::string>{simImage("halts")}, s.hold(inputFile("c")),
                           s.hold(open("/dev/null", O_WRONLY | O_CLOEXEC)));
             settle();
         }},
        {"WaitingForInput",
         [](Scenario& s) {
             s.start({simImage("echo")});
             settle();
         }},
        {"OutputBlockedOnAPipe",
         [](Scenario& s) {
             int out[2];
             ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
             s.hold(out[0]); // never read
             s.sim.emplace(std::vector<std::string>{simImage("echo")}, s.hold(inputFile(std::string(1 << 20, 'a'))),
                           s.hold(out[1]));
             ASSERT_TRUE(fillsUp(out[0])) << s.sim->err();
             settle();
         }},
        {"OutputBlockedOnAPty",
         [](Scenario& s) {
             s.start({"--serial", "pty", simImage("echo")});
             const std::string path = s.sim->awaitErr("LPUART0 on (/dev/\\S+)");
             ASSERT_NE(path, "") << s.sim->err();
             ASSERT_TRUE(floodUntilStuck(s.hold(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC))));
         }},
        {"OutputBlockedOnATcpClient",
         [](Scenario& s) {
             const uint16_t port = freePort();
             s.start({"--serial", "tcp:" + std::to_string(port), simImage("echo")});
             ASSERT_NE(s.sim->awaitErr("(waits for a client)"), "") << s.sim->err();
             const int client = s.hold(connectLoopback(port));
             ASSERT_GE(client, 0);
             ASSERT_TRUE(floodUntilStuck(client));
         }},
        {"WaitingForATcpClient",
         [](Scenario& s) {
             s.start({"--serial", "tcp:" + std::to_string(freePort()), simImage("echo")});
             ASSERT_NE(s.sim->awaitErr("(waits for a client)"), "") << s.sim->err();
         }},
        {"WaitingForATerminalProgram",
         [](Scenario& s) {
             s.start({"--serial", "pty", simImage("echo")});
             ASSERT_NE(s.sim->awaitErr("LPUART0 on (/dev/\\S+)"), "") << s.sim->err();
         }},
        {"WaitingForADebugger",
         [](Scenario& s) {
             s.start({"--gdb", "0", simImage("echo")});
             ASSERT_NE(s.sim->awaitErr("(waiting for a debugger)"), "") << s.sim->err();
         }},
        {"DebuggerAttachedHalted",
         [](Scenario& s) {
             s.start({"--gdb", "0", simImage("echo")});
             ASSERT_GE(s.attachDebugger(), 0) << s.sim->err();
         }},
        {"DebuggerAttachedRunning",
         [](Scenario& s) {
             s.sim.emplace(std::vector<std::string>{"--gdb", "0", simImage("halts")}, s.hold(inputFile("c")),
                           s.hold(open("/dev/null", O_WRONLY | O_CLOEXEC)));
             const int gdb = s.attachDebugger();
             ASSERT_GE(gdb, 0) << s.sim->err();
             ASSERT_EQ(write(gdb, "+$c#63", 6), 6);
             settle();
         }},
    };
}

struct Case {
    State state;
    int signal;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.state.name << (c.signal == SIGINT ? " SIGINT" : " SIGTERM");
}

class SimSignals : public testing::TestWithParam<Case> {};

TEST_P(SimSignals, EndTheRunWithStatus130WithinASecond)
{
    Scenario scenario;
    GetParam().state.enter(scenario);
    if (HasFatalFailure()) {
        return;
    }
    scenario.sim->signal(GetParam().signal);
    EXPECT_EQ(scenario.sim->exitWithin(1000ms), std::optional<int>(130)) << scenario.sim->err();
    EXPECT_NE(scenario.sim->err().find("mulcon-sim: interrupted"), std::string::npos) << scenario.sim->err();
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const State& state : states()) {
        for (int signal : {SIGINT, SIGTERM}) {
            all.push_back(Case{state, signal});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(States, SimSignals, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& info) {
    return std::string(info.param.state.name) + (info.param.signal == SIGINT ? "_SIGINT" : "_SIGTERM");
});

struct FarEnd {
    const char* name;
    std::vector<std::string> args;
    const char* waitingFor;
};

class SimTimeLimit : public testing::TestWithParam<FarEnd> {};

TEST_P(SimTimeLimit, EndsTheWaitForAFarEnd)
{
    Scenario scenario;
    std::vector<std::string> args{"--timeout", "0.3"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    scenario.start(args);
    EXPECT_EQ(scenario.sim->exitWithin(1500ms), std::optional<int>(4)) << scenario.sim->err();
    EXPECT_NE(scenario.sim->err().find(std::string("mulcon-sim: time limit: host time out while waiting for ") +
                                       GetParam().waitingFor),
              std::string::npos)
        << scenario.sim->err();
}

INSTANTIATE_TEST_SUITE_P(
    FarEnds, SimTimeLimit,
    testing::Values(FarEnd{"TcpClient",
                           {"--serial", "tcp:" + std::to_string(freePort()), simImage("echo")},
                           "a client on 127.0.0.1:"},
                    FarEnd{"TerminalProgram", {"--serial", "pty", simImage("echo")}, "a terminal program on /dev/"},
                    FarEnd{"Debugger", {"--gdb", "0", simImage("echo")}, "a debugger"}),
    [](const testing::TestParamInfo<FarEnd>& info) { return std::string(info.param.name); });

} // namespace
