#include "terminal_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace mulcon::test {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

[[noreturn]] void execute(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

} // namespace

TerminalProcess::TerminalProcess(std::vector<std::string> argv, Streams streams)
{
    if (streams == Streams::Terminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 80;
        pid_ = forkpty(&terminal_, nullptr, nullptr, &size);
        if (pid_ < 0) {
            fail("forkpty");
        }
        if (pid_ == 0) {
            execute(argv);
        }
        fcntl(terminal_, F_SETFD, FD_CLOEXEC);
        return;
    }
    int in[2];
    int out[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        fail("pipe");
    }
    pid_ = fork();
    if (pid_ < 0) {
        fail("fork");
    }
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execute(argv);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    outputFd_ = out[0];
    errorsFd_ = err[0];
}

TerminalProcess::~TerminalProcess()
{
    terminate();
    for (int* fd : {&terminal_, &input_, &outputFd_, &errorsFd_}) {
        closeFd(*fd);
    }
}

void TerminalProcess::write(std::string_view bytes)
{
    int fd = terminal_ >= 0 ? terminal_ : input_;
    while (!bytes.empty() && fd >= 0) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

void TerminalProcess::closeInput()
{
    closeFd(input_);
}

bool TerminalProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout, size_t from)
{
    return collectUntil(output_, text, timeout, from);
}

bool TerminalProcess::waitForErrors(std::string_view text, std::chrono::milliseconds timeout)
{
    return collectUntil(errors_, text, timeout, 0);
}

bool TerminalProcess::streamsOpen() const
{
    return terminal_ >= 0 || outputFd_ >= 0 || errorsFd_ >= 0;
}

bool TerminalProcess::collectUntil(const std::string& buffer, std::string_view text, std::chrono::milliseconds timeout,
                                   size_t from)
{
    auto deadline = Clock::now() + timeout;
    while (buffer.find(text, from) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms || !streamsOpen()) {
            return false;
        }
        collect(left);
    }
    return true;
}

bool TerminalProcess::collect(std::chrono::milliseconds timeout)
{
    struct Stream {
        int* fd;
        std::string* sink;
    };
    Stream streams[2];
    pollfd fds[2];
    nfds_t count = 0;
    for (Stream stream : {Stream{&terminal_, &output_}, Stream{&outputFd_, &output_}, Stream{&errorsFd_, &errors_}}) {
        if (*stream.fd >= 0) {
            fds[count] = pollfd{*stream.fd, POLLIN, 0};
            streams[count++] = stream;
        }
    }
    if (count == 0 || poll(fds, count, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char chunk[4096];
        ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
        if (got > 0) {
            streams[i].sink->append(chunk, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            closeFd(*streams[i].fd); // end of a pipe, or EIO on a terminal whose child has gone
        }
    }
    return true;
}

std::optional<int> TerminalProcess::waitForExit(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (!reap(false)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            return std::nullopt;
        }
        if (!streamsOpen() || !collect(std::min(left, 50ms))) {
            std::this_thread::sleep_for(std::min(left, 10ms));
        }
    }
    while (collect(50ms)) {
        // what the process wrote just before it ended
    }
    return status_;
}

void TerminalProcess::terminate()
{
    if (pid_ <= 0 || reap(false)) {
        return;
    }
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100 && !reap(false); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (!reap(false)) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

bool TerminalProcess::reap(bool block)
{
    if (exited_) {
        return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, block ? 0 : WNOHANG) != pid_) {
        return false;
    }
    exited_ = true;
    if (WIFEXITED(status)) {
        status_ = WEXITSTATUS(status);
    }
    return true;
}

uint16_t freeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("no free port on 127.0.0.1");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool installed(const std::string& program)
{
    std::string command = "command -v " + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace mulcon::test
