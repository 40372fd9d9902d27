#include "console_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mulcon::sim {

ConsoleBridge::ConsoleBridge(model::Lpuart& uart) : uart_(uart)
{
    uart_.setTransmitSink([this](uint8_t byte) {
        checkLineRate();
        if (port_ != nullptr) {
            port_->write(byte);
        }
    });
    uart_.setLineIdleHandler([this] { pullInput(port_ != nullptr && !port_->interactive()); });
}

void ConsoleBridge::setSerialPort(SerialPort* port)
{
    port_ = port;
    inputEnded_ = false;
}

void ConsoleBridge::interrupt()
{
    if (port_ != nullptr) {
        port_->interrupt();
    }
}

void ConsoleBridge::notice(const std::string& text)
{
    if (noticeSink_) {
        noticeSink_(text);
    }
}

// The line rate the firmware set against the terminal's, once per rate found.
void ConsoleBridge::checkLineRate()
{
    if (terminalBaud_ == 0) {
        return; // no terminal rate to compare with
    }
    const double baud = uart_.effectiveBaud();
    if (baud == checkedBaud_) {
        return;
    }
    checkedBaud_ = baud;
    const double off = (baud - terminalBaud_) / terminalBaud_;
    if (std::fabs(off) > 0.03) {
        char text[160];
        std::snprintf(text, sizeof text, "LPUART0 runs at %.1f baud, %+.1f %% off the terminal's %u baud", baud,
                      off * 100.0, terminalBaud_);
        notice(text);
    }
}

void ConsoleBridge::offerToPerson()
{
    if (port_->interactive() && uart_.receiveIdle() && uart_.pendingInput() == 0) {
        pullInput(false);
    }
}

ConsoleBridge::Wait ConsoleBridge::waitForInput(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    if (!uart_.receiveIdle() || uart_.pendingInput() > 0) {
        return Wait::Resume; // a character is already on its way
    }
    if (port_ == nullptr || inputEnded_) {
        return Wait::EndOfInput;
    }
    port_->flush();
    if (port_->interactive() && !uart_.transmitIdle()) {
        // Time stands still while the core waits for a person, so the characters still on the line
        // leave first: the poll runs on until the transmitter is idle.
        const ReadResult got = port_->read(0);
        if (got.status == ReadStatus::Byte) {
            uart_.queueInput(&got.byte, 1);
        } else if (got.status == ReadStatus::End) {
            inputEnded_ = true;
        }
        return Wait::Resume;
    }
    int timeout = -1;
    if (deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const ReadResult got = port_->read(timeout);
    if (got.status == ReadStatus::Byte) {
        checkLineRate();
        uart_.queueInput(&got.byte, 1);
    } else if (got.status == ReadStatus::End) {
        inputEnded_ = true;
        return Wait::EndOfInput;
    }
    return Wait::Resume; // interrupted or timed out: the limits say what follows
}

void ConsoleBridge::pullInput(bool mayWait)
{
    if (port_ == nullptr || inputEnded_) {
        return;
    }
    const ReadResult got = port_->read(mayWait ? -1 : 0);
    if (got.status == ReadStatus::Byte) {
        checkLineRate();
        uart_.queueInput(&got.byte, 1);
    } else if (got.status == ReadStatus::End) {
        inputEnded_ = true;
    }
}

} // namespace mulcon::sim
