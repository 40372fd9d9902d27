// The debugger's end of a connection for the protocol tests: raw bytes out, acknowledgements and
// framed packets in, every wait bounded so a broken server fails a test instead of hanging it.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "packet.h"

namespace mulcon::gdb::test {

class RawClient {
  public:
    static constexpr int kTimeoutMs = 5000;

    explicit RawClient(int fd) : fd_(fd) {}
    ~RawClient() { closeNow(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void sendRaw(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }
    void sendPacket(std::string_view payload) const { sendRaw(framePacket(payload)); }

    // The next byte from the server; nothing on time-out or end of stream.
    std::optional<char> readByte()
    {
        if (next_ == buffered_.size()) {
            pollfd fds{fd_, POLLIN, 0};
            if (poll(&fds, 1, kTimeoutMs) <= 0) {
                return std::nullopt;
            }
            char chunk[4096];
            ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return std::nullopt;
            }
            buffered_.assign(chunk, static_cast<size_t>(got));
            next_ = 0;
        }
        return buffered_[next_++];
    }

    // Exactly `count` bytes, or fewer on time-out.
    std::string read(size_t count)
    {
        std::string out;
        while (out.size() < count) {
            auto byte = readByte();
            if (!byte) {
                break;
            }
            out.push_back(*byte);
        }
        return out;
    }

    // One whole `$...#cs` frame as received (acknowledgements before it are skipped and kept).
    std::string readFrame()
    {
        std::string frame;
        while (auto byte = readByte()) {
            if (frame.empty() && *byte != '$') {
                skipped += *byte;
                continue;
            }
            frame.push_back(*byte);
            if (frame.size() >= 4 && frame[frame.size() - 3] == '#') {
                return frame;
            }
        }
        return frame;
    }

    // The payload of the next frame, after checking its checksum.
    std::string readPacket()
    {
        std::string frame = readFrame();
        if (frame.size() < 4) {
            return "<no packet: " + frame + ">";
        }
        std::string payload = frame.substr(1, frame.size() - 4);
        return framePacket(payload) == frame ? payload : "<bad checksum: " + frame + ">";
    }

    // A request and its answer, the acknowledgement included.
    std::string exchange(std::string_view payload)
    {
        sendPacket(payload);
        std::string ack = read(1);
        if (ack != "+") {
            return "<no ack: " + ack + ">";
        }
        return readPacket();
    }

    // True when the server closed its end within the time-out.
    bool closedByPeer()
    {
        while (true) {
            pollfd fds{fd_, POLLIN, 0};
            if (poll(&fds, 1, kTimeoutMs) <= 0) {
                return false;
            }
            char chunk[256];
            if (recv(fd_, chunk, sizeof chunk, 0) <= 0) {
                return true;
            }
        }
    }

    void closeNow()
    {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    std::string skipped; // bytes outside frames that readFrame passed over

  private:
    int fd_;
    std::string buffered_;
    size_t next_ = 0;
};

} // namespace mulcon::gdb::test
