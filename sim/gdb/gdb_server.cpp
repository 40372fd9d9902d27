#include "gdb_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stop_token>
#include <system_error>

#include "descriptor_watcher.h"
#include "gdb_connection.h"

namespace mulcon::gdb {
namespace {

// A client that stops reading cannot block the server for longer than this.
constexpr timeval kSendTimeout{10, 0};

[[noreturn]] void fail(const char* what)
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
        fail("GDB server on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

GdbServer::~GdbServer()
{
    close(listener_);
}

GdbServer::Outcome GdbServer::serve(Target& target, const std::function<void(const std::string&)>& notice)
{
    while (true) {
        int client = accept();
        if (client < 0) {
            return Outcome{End::WaitInterrupted, {}};
        }
        notice("GDB attached");
        target.setDebuggerAttached(true);
        SessionEnd end = GdbConnection(client, target).serve();
        target.setDebuggerAttached(false);
        notice(std::string{"GDB "} + endName(end));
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

int GdbServer::accept()
{
    while (true) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            int on = 1;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
            return client;
        }
        if (errno == EINTR) {
            return -1; // the simulator's signal handlers do not restart calls, so its Ctrl-C ends the wait
        }
        if (errno != ECONNABORTED) {
            fail("accept");
        }
    }
}

} // namespace mulcon::gdb
