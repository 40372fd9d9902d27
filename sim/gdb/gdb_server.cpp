#include "gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stop_token>
#include <system_error>

#include "descriptor_watcher.h"

namespace mulcon::gdb {
namespace {

// A client that stops reading cannot block the server for longer than this.
constexpr timeval kSendTimeout{10, 0};

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

const char* endName(SessionEnd end)
{
    switch (end) {
    case SessionEnd::Detached:
        return "detached";
    case SessionEnd::Killed:
        return "killed the simulation";
    case SessionEnd::Disconnected:
        return "disconnected";
    }
    return "?";
}

} // namespace

GdbServer::GdbServer(uint16_t port) : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (listener_ < 0) {
        fail("socket");
    }
    int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        int error = errno;
        close(listener_);
        errno = error;
        fail("cannot serve GDB on 127.0.0.1:" + std::to_string(port));
    }
    port_ = ntohs(address.sin_port);
}

GdbServer::~GdbServer()
{
    close(listener_);
}

GdbServer::Outcome GdbServer::serve(Target& target, const std::function<void(const std::string&)>& notice,
                                    const sim::WaitLimits& limits)
{
    while (true) {
        const std::variant<int, End> accepted = accept(limits);
        if (const End* end = std::get_if<End>(&accepted)) {
            return Outcome{*end, {}};
        }
        notice("GDB attached");
        target.setDebuggerAttached(true);
        SessionEnd end = session(std::get<int>(accepted), target, limits.cancel);
        target.setDebuggerAttached(false);
        notice(std::string{"GDB "} + endName(end));
        if (sim::cancelled(limits)) {
            return Outcome{End::Interrupted, {}};
        }
        if (end == SessionEnd::Killed) {
            return Outcome{End::Killed, {}};
        }
        std::stop_source attach;
        DescriptorWatcher watcher(listener_, [&attach] {
            attach.request_stop();
            return false;
        });
        StopReason reason = target.resume(attach.get_token());
        if (reason.kind != StopKind::Interrupted || !attach.stop_requested()) {
            return Outcome{End::FirmwareStopped, reason};
        }
    }
}

SessionEnd GdbServer::session(int client, Target& target, int cancel)
{
    GdbConnection connection(client, target);
    std::optional<DescriptorWatcher> cutOff;
    if (cancel >= 0) {
        // The connection's reads then see the end of the stream, whatever state the session is in.
        cutOff.emplace(cancel, [client] {
            shutdown(client, SHUT_RDWR);
            return false;
        });
    }
    return connection.serve();
}

std::variant<int, GdbServer::End> GdbServer::accept(const sim::WaitLimits& limits)
{
    while (true) {
        switch (sim::waitFor(listener_, POLLIN, limits)) {
        case sim::WaitEnd::TimedOut:
            return End::WaitTimedOut;
        case sim::WaitEnd::Cancelled:
            return End::WaitInterrupted;
        case sim::WaitEnd::Ready:
            break;
        }
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
            return client;
        }
        if (errno == EINTR) {
            return End::WaitInterrupted; // the simulator's signal handlers do not restart calls
        }
        if (errno != ECONNABORTED) {
            fail("accept");
        }
    }
}

} // namespace mulcon::gdb
