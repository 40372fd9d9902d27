#include "serial_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mulcon::sim {
namespace {

[[noreturn]] void failSystem(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string waitEndText(WaitEnd end)
{
    return end == WaitEnd::TimedOut ? "time limit: host time out while waiting for" : "interrupted while waiting for";
}

// Raw input on a terminal for as long as the object lives: no line editing, no echo by the driver,
// CR passed as CR. Ctrl-C still raises SIGINT, so the simulator can stop and restore the terminal.
class RawTerminal {
  public:
    explicit RawTerminal(int fd) : fd_(fd)
    {
        if (tcgetattr(fd_, &saved_) != 0) {
            failSystem("cannot read the terminal settings");
        }
        termios raw = saved_;
        cfmakeraw(&raw);
        raw.c_lflag |= ISIG;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &raw);
    }
    ~RawTerminal() { tcsetattr(fd_, TCSANOW, &saved_); }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

  private:
    int fd_;
    termios saved_{};
};

struct FdPortOptions {
    bool interactive = false;
    bool crlf = false;      // LF goes out as CR LF (a terminal in raw mode)
    bool localEcho = false; // typed bytes are shown, as a serial terminal's local echo does
};

// A far end behind file descriptors, with an eventfd that wakes a waiting read.
class FdPort : public SerialPort {
  public:
    FdPort(int in, int out, FdPortOptions options, const WaitLimits& limits)
        : in_(in), out_(out), options_(options), limits_(limits)
    {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            failSystem("eventfd");
        }
    }
    ~FdPort() override
    {
        FdPort::flush();
        ::close(wake_);
    }

    ReadResult read(int timeoutMs) override
    {
        flush();
        if (ended_) {
            return {ReadStatus::End};
        }
        pollfd fds[2] = {{in_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0) {
            return {errno == EINTR ? ReadStatus::Interrupted : ReadStatus::End};
        }
        if ((fds[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
            return {ReadStatus::Interrupted};
        }
        if (ready == 0) {
            return {ReadStatus::Nothing};
        }
        uint8_t byte = 0;
        const ssize_t n = ::read(in_, &byte, 1);
        if (n == 1) {
            echo(byte);
            return {ReadStatus::Byte, byte};
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return {ReadStatus::Nothing};
        }
        ended_ = true;
        return {ReadStatus::End};
    }

    void write(uint8_t byte) override
    {
        if (options_.crlf && byte == '\n') {
            pending_.push_back('\r');
        }
        pending_.push_back(byte);
        if (options_.interactive || pending_.size() >= 4096) {
            flush();
        }
    }

    // A far end that has stopped reading blocks the output, and with it the firmware, until the run
    // is cancelled or times out; then what it would have read is dropped. Chunks of PIPE_BUF bytes
    // fit a pipe that poll calls writable, so a blocking write does not wait past the cancel.
    void flush() override
    {
        size_t done = 0;
        while (done < pending_.size() && waitFor(out_, POLLOUT, limits_) == WaitEnd::Ready) {
            const size_t chunk = std::min<size_t>(pending_.size() - done, PIPE_BUF);
            const ssize_t n = ::write(out_, pending_.data() + done, chunk);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                break; // the far end is gone; what it would have read is lost with it
            }
            done += static_cast<size_t>(n);
        }
        pending_.clear();
    }

    void interrupt() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    bool interactive() const override { return options_.interactive; }

  protected:
    void setEndpoints(int in, int out)
    {
        in_ = in;
        out_ = out;
    }
    const WaitLimits& limits() const { return limits_; }

  private:
    void echo(uint8_t byte)
    {
        if (!options_.localEcho) {
            return;
        }
        pending_.push_back(byte);
        if (byte == '\r') {
            pending_.push_back('\n');
        }
        flush();
    }

    int in_;
    int out_;
    int wake_ = -1;
    FdPortOptions options_;
    WaitLimits limits_;
    bool ended_ = false;
    std::vector<uint8_t> pending_;
};

class StdioPort : public FdPort {
  public:
    explicit StdioPort(const WaitLimits& limits) : FdPort(STDIN_FILENO, STDOUT_FILENO, optionsFor(), limits)
    {
        if (isatty(STDIN_FILENO)) {
            raw_.emplace(STDIN_FILENO);
        }
    }

  private:
    static FdPortOptions optionsFor()
    {
        const bool terminal = isatty(STDIN_FILENO) != 0;
        return FdPortOptions{terminal, isatty(STDOUT_FILENO) != 0, terminal && isatty(STDOUT_FILENO) != 0};
    }
    std::optional<RawTerminal> raw_;
};

// A pseudo-terminal for picocom, minicom or screen. The simulator keeps the slave side open too,
// so output waits in the pty while no terminal program is attached.
class PtyPort : public FdPort {
  public:
    PtyPort(std::ostream& notices, const WaitLimits& limits) : FdPort(-1, -1, FdPortOptions{true, false, false}, limits)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) {
            failSystem("cannot open a pseudo-terminal");
        }
        const char* name = ptsname(master_);
        if (name == nullptr) {
            failSystem("cannot name the pseudo-terminal");
        }
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            failSystem(std::string("cannot open ") + name);
        }
        raw_.emplace(slave_);
        setEndpoints(master_, master_);
        notices << "mulcon-sim: LPUART0 on " << name << std::endl;
        waitForTerminal(name);
    }
    ~PtyPort() override
    {
        flush();
        raw_.reset();
        ::close(slave_);
        ::close(master_);
    }

  private:
    // A terminal program flushes the line when it opens it (picocom does), which would throw away
    // what the firmware had sent; the run starts once the far end has flushed or sent a byte.
    void waitForTerminal(const std::string& name)
    {
        int on = 1;
        ::ioctl(master_, TIOCPKT, &on); // the far end's flush reaches the master as a control packet
        const WaitEnd end = waitFor(master_, POLLIN | POLLPRI, limits());
        if (end != WaitEnd::Ready) {
            throw WaitEnded(end, waitEndText(end) + " a terminal program on " + name);
        }
        pollfd status{master_, POLLPRI, 0};
        if (::poll(&status, 1, 0) == 1 && (status.revents & POLLPRI) != 0) {
            uint8_t packet = 0;
            [[maybe_unused]] const ssize_t n = ::read(master_, &packet, 1);
        }
        int off = 0;
        ::ioctl(master_, TIOCPKT, &off); // typed bytes, if that was what came, stay queued
    }

    int master_ = -1;
    int slave_ = -1;
    std::optional<RawTerminal> raw_;
};

// One TCP client on the loopback interface; the run starts once it has connected, and its leaving
// ends the input, as the end of a pipe does. Clients that come while it is connected are told so
// and closed, rather than left waiting unanswered.
class TcpPort : public FdPort {
  public:
    TcpPort(uint16_t port, std::ostream& notices, const WaitLimits& limits)
        : FdPort(-1, -1, FdPortOptions{true, false, false}, limits), address_("127.0.0.1:" + std::to_string(port))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) {
            failSystem("socket");
        }
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 1) != 0) {
            const int error = errno;
            ::close(listener_);
            errno = error;
            failSystem("cannot listen on " + address_);
        }
        notices << "mulcon-sim: LPUART0 waits for a client on " << address_ << std::endl;
        const WaitEnd end = waitFor(listener_, POLLIN, limits);
        if (end != WaitEnd::Ready) {
            ::close(listener_);
            throw WaitEnded(end, waitEndText(end) + " a client on " + address_);
        }
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client_ < 0) {
            const int error = errno;
            ::close(listener_);
            errno = error;
            failSystem("no client connected to " + address_);
        }
        setEndpoints(client_, client_);
        stopTurningAway_ = eventfd(0, EFD_CLOEXEC);
        if (stopTurningAway_ < 0) {
            failSystem("eventfd");
        }
        turningAway_ = std::thread([this] { turnAwayOthers(); });
    }
    ~TcpPort() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopTurningAway_, &one, sizeof one);
        turningAway_.join();
        ::close(stopTurningAway_);
        flush();
        ::close(client_);
        ::close(listener_);
    }

  private:
    void turnAwayOthers() const
    {
        const std::string text = "mulcon-sim: LPUART0 on " + address_ + " already has a client\n";
        while (waitFor(listener_, POLLIN, WaitLimits{std::nullopt, stopTurningAway_}) == WaitEnd::Ready) {
            const int other = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (other >= 0) {
                [[maybe_unused]] const ssize_t n = ::send(other, text.data(), text.size(), MSG_NOSIGNAL);
                ::close(other);
            }
        }
    }

    std::string address_;
    int listener_ = -1;
    int client_ = -1;
    int stopTurningAway_ = -1;
    std::thread turningAway_;
};

std::optional<uint16_t> parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long value = std::stoul(text);
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

} // namespace

std::unique_ptr<SerialPort> openSerialPort(const std::string& spec, std::ostream& notices, const WaitLimits& limits)
{
    if (spec == "stdio") {
        return std::make_unique<StdioPort>(limits);
    }
    if (spec == "pty") {
        return std::make_unique<PtyPort>(notices, limits);
    }
    if (spec.rfind("tcp:", 0) == 0) {
        const auto port = parsePort(spec.substr(4));
        if (!port) {
            throw std::runtime_error("--serial " + spec + ": the port must be a number from 1 to 65535");
        }
        return std::make_unique<TcpPort>(*port, notices, limits);
    }
    throw std::runtime_error("--serial " + spec + ": expected stdio, pty or tcp:PORT");
}

} // namespace mulcon::sim
