// The far end of LPUART0 joined to the model's receiver and transmitter: what the firmware sends
// goes to the serial port, input comes on demand (a byte when the firmware keeps looking at an empty
// receiver) or at the line rate, and a firmware line rate far off the terminal's is reported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bus.h"
#include "lpuart.h"
#include "serial_port.h"

namespace mulcon::sim {

class ConsoleBridge {
  public:
    explicit ConsoleBridge(model::Lpuart& uart);

    // Not owned; null: nothing is ever received.
    void setSerialPort(SerialPort* port);
    void setTerminalBaud(uint32_t baud) { terminalBaud_ = baud; }
    void setNoticeSink(std::function<void(const std::string&)> sink) { noticeSink_ = std::move(sink); }
    void interrupt();
    // The far end will send nothing more (kept in snapshots of a run).
    bool inputEnded() const { return inputEnded_; }
    void setInputEnded(bool ended) { inputEnded_ = ended; }

    // The firmware keeps finding the receiver empty: true when a look at an empty receiver is
    // what it waits for (a look at RDRF alone, or with the transmitter settled).
    bool awaitingInput(bool rdrfOnly) const
    {
        return uart_.foundReceiverEmpty() && (rdrfOnly || uart_.transmitterSettled());
    }
    // A read of `address` looks at RDRF alone.
    static bool readsRdrfOnly(uint32_t address)
    {
        const auto field = model::decodeBme(address);
        return field && field->bit == kRdrfBit && field->width == 1;
    }
    // Before a slice: line-rate input from a person arrives when the line is free. Inline up to the
    // first look: most runs take their input on demand.
    void offerLineRateInput()
    {
        if (uart_.inputTiming() == model::InputTiming::LineRate && port_ != nullptr) {
            offerToPerson();
        }
    }
    enum class Wait : uint8_t { Resume, EndOfInput };
    // The firmware waits for input: a byte is fetched (waiting up to `deadline`), or the input has
    // ended.
    Wait waitForInput(std::optional<std::chrono::steady_clock::time_point> deadline);

  private:
    static constexpr uint32_t kRdrfBit = 21; // LPUART STAT

    void offerToPerson();
    void checkLineRate();
    void pullInput(bool mayWait);
    void notice(const std::string& text);

    model::Lpuart& uart_;
    SerialPort* port_ = nullptr;
    bool inputEnded_ = false;
    uint32_t terminalBaud_ = 0;
    double checkedBaud_ = 0.0;
    std::function<void(const std::string&)> noticeSink_;
};

} // namespace mulcon::sim
