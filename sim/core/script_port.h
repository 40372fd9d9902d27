// A far end in memory: sends a fixed text, then nothing more, and keeps what the firmware
// transmits. For tests, benchmarks and scripted runs.
#pragma once

#include <string>

#include "serial_port.h"

namespace mulcon::sim {

class ScriptPort : public SerialPort {
  public:
    explicit ScriptPort(std::string input) : input_(std::move(input)) {}

    ReadResult read(int timeoutMs) override;
    void write(uint8_t byte) override { output_.push_back(static_cast<char>(byte)); }
    void interrupt() override { interrupted_ = true; }
    bool interactive() const override { return false; }

    const std::string& output() const { return output_; }
    size_t consumed() const { return next_; }

  private:
    std::string input_;
    size_t next_ = 0;
    std::string output_;
    bool interrupted_ = false;
};

} // namespace mulcon::sim
