// The debugger's access to the device model's registers: the peripheral bus, the decorated range of
// the bit-manipulation engine and the private peripheral bus, byte by byte as GDB asks. Each
// register is reached whole through the bus's debug access: reads have no side effects (a register
// reads as it stands), writes act as the firmware's would, at the current time. A block whose clock
// gate is off, and addresses no block decodes, refuse both, as on the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "chip_map.h"
#include "device.h"

namespace mulcon::gdb {

class PeripheralDebug {
  public:
    explicit PeripheralDebug(model::Device& device) : device_(device) {}

    // How many bytes from `address` on could be read.
    size_t read(uint32_t address, std::span<uint8_t> out);
    // All or nothing: every byte in a described register of a reachable block, or a BFI store.
    bool write(uint32_t address, std::span<const uint8_t> data);

  private:
    struct Located {
        const model::RegisterInfo* reg; // null in a block's reserved space
        uint32_t start;                 // the register's address
    };

    // The register holding the byte at `address`, in a block the bus reaches now.
    std::optional<Located> locate(uint32_t address) const;
    std::optional<uint32_t> value(const Located& at) const;
    size_t readDecorated(uint32_t address, std::span<uint8_t> out);

    model::Device& device_;
};

} // namespace mulcon::gdb
