#include "gdb_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor_watcher.h"

namespace mulcon::gdb {
namespace {

constexpr size_t kReceiveChunk = 1024;

} // namespace

GdbConnection::GdbConnection(int fd, Target& target) : fd_(fd), target_(target), dispatcher_(target) {}

GdbConnection::~GdbConnection()
{
    close(fd_);
}

SessionEnd GdbConnection::serve()
{
    std::optional<SessionEnd> end;
    while (!end) {
        if (consumed_ == received_.size()) {
            received_.resize(kReceiveChunk);
            received_.resize(receive(received_));
            consumed_ = 0;
            if (received_.empty()) {
                end = SessionEnd::Disconnected;
                break;
            }
        }
        if (auto event = reader_.feed(static_cast<uint8_t>(received_[consumed_++]))) {
            end = onEvent(*event);
        }
    }
    dispatcher_.removeAllBreakpoints();
    return *end;
}

std::optional<SessionEnd> GdbConnection::onEvent(const PacketEvent& event)
{
    switch (event.kind) {
    case PacketEventKind::Packet: {
        sendRaw("+");
        Reply reply = dispatcher_.handle(event.payload);
        for (const std::string& packet : reply.packets) {
            sendPacket(packet);
        }
        return carryOut(reply.action);
    }
    case PacketEventKind::BadChecksum:
        sendRaw("-");
        break;
    case PacketEventKind::Overlong:
        sendRaw("+");
        sendPacket(errorReply(Error::TooLong));
        break;
    case PacketEventKind::Nack:
        sendRaw(lastPacket_);
        break;
    case PacketEventKind::Ack:
    case PacketEventKind::Interrupt: // the core is halted already; a stray one changes nothing
        break;
    }
    return closed_ ? std::optional{SessionEnd::Disconnected} : std::nullopt;
}

std::optional<SessionEnd> GdbConnection::carryOut(Action action)
{
    switch (action) {
    case Action::None:
        break;
    case Action::Continue:
    case Action::Step: {
        const StopReason reason = action == Action::Continue ? runUntilStop() : target_.step();
        reportStop(reason);
        if (reason.kind == StopKind::Exited) {
            return SessionEnd::Killed; // the program is gone: the simulation ends with it
        }
        break;
    }
    case Action::RunFree:
        dispatcher_.noteStop(runFree());
        break;
    case Action::Detach:
        return SessionEnd::Detached;
    case Action::Kill:
        return SessionEnd::Killed;
    }
    return closed_ ? std::optional{SessionEnd::Disconnected} : std::nullopt;
}

void GdbConnection::reportStop(const StopReason& reason)
{
    if (!reason.note.empty()) {
        sendPacket(consoleOutputPacket(reason.note + "\n"));
    }
    sendPacket(dispatcher_.reportStop(reason));
}

StopReason GdbConnection::runUntilStop()
{
    std::stop_source interrupt;
    if (received_.find(static_cast<char>(kInterruptByte), consumed_) != std::string::npos) {
        interrupt.request_stop(); // sent right behind the run request
    }
    DescriptorWatcher watcher(fd_, [this, &interrupt] { return watchWhileRunning(interrupt); });
    return target_.resume(interrupt.get_token());
}

StopReason GdbConnection::runFree()
{
    std::stop_source halt;
    if (consumed_ < received_.size()) {
        halt.request_stop(); // the next request is here already
    }
    DescriptorWatcher watcher(fd_, [&halt] {
        halt.request_stop();
        return false;
    });
    return target_.resume(halt.get_token());
}

// In all-stop mode a client sends nothing but the interrupt byte while the core runs; anything else
// is dropped rather than queued, so a client cannot grow memory by talking during a run.
bool GdbConnection::watchWhileRunning(std::stop_source& interrupt)
{
    char buffer[kReceiveChunk];
    size_t got = receive(buffer);
    if (got == 0 || std::string_view(buffer, got).find(static_cast<char>(kInterruptByte)) != std::string_view::npos) {
        interrupt.request_stop();
        return false;
    }
    return true;
}

size_t GdbConnection::receive(std::span<char> buffer)
{
    while (true) {
        ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
        if (got > 0) {
            return static_cast<size_t>(got);
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        closed_ = true;
        return 0;
    }
}

void GdbConnection::sendRaw(std::string_view bytes)
{
    while (!bytes.empty() && !closed_) {
        ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            closed_ = true;
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

void GdbConnection::sendPacket(std::string_view payload)
{
    lastPacket_ = framePacket(payload);
    sendRaw(lastPacket_);
}

} // namespace mulcon::gdb
