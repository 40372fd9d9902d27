// A child process for the tests that drive real client programs: started with its standard streams
// on pipes or on a pseudo-terminal of its own (as a user's terminal), read with deadlines, and
// ended with the test at the latest, so a client that hangs fails the test instead of blocking it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mulcon::test {

using namespace std::chrono_literals;

class TerminalProcess {
  public:
    enum class Streams : uint8_t {
        Pipes,    // stdin, stdout and stderr each on its own pipe
        Terminal, // all three on one pseudo-terminal that is the child's controlling terminal
    };

    // Starts `argv` (argv[0] looked up in PATH). Throws std::runtime_error when it cannot start.
    TerminalProcess(std::vector<std::string> argv, Streams streams);
    ~TerminalProcess();
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;

    // To stdin, or typed on the terminal.
    void write(std::string_view bytes);
    // End of input (Streams::Pipes only).
    void closeInput();

    // Collects output until `text` has appeared on stdout (or the terminal) / on stderr, at or after
    // position `from`, or until the time-out; true when it did. What was collected stays available.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout = 10s, size_t from = 0);
    bool waitForErrors(std::string_view text, std::chrono::milliseconds timeout = 10s);
    const std::string& output() const { return output_; }
    const std::string& errors() const { return errors_; }

    // Collects output until the process exits; its exit status, or nothing on time-out (or when it
    // died from a signal).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s);
    // SIGTERM, then SIGKILL if it does not end within a second.
    void terminate();

    pid_t pid() const { return pid_; }

  private:
    bool collectUntil(const std::string& buffer, std::string_view text, std::chrono::milliseconds timeout, size_t from);
    // Reads what arrives within `timeout`; false when nothing did (time-out, or no stream left).
    bool collect(std::chrono::milliseconds timeout);
    bool streamsOpen() const;
    bool reap(bool block);

    pid_t pid_ = -1;
    int terminal_ = -1; // the master side, for Streams::Terminal
    int input_ = -1;
    int outputFd_ = -1;
    int errorsFd_ = -1;
    std::string output_;
    std::string errors_;
    std::optional<int> status_;
    bool exited_ = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago, for programs that take a port number.
uint16_t freeLoopbackPort();

// True when `program` is found in PATH.
bool installed(const std::string& program);

} // namespace mulcon::test
