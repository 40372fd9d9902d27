// The Cortex-M0 CPU of Unicorn, Thumb only: the engine, its memory mappings, registers and hooks.
// Nothing of the QT21H6 is decided here; the machine builds on it.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mulcon::sim {

struct EngineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class UnicornCore {
  public:
    // Never executed: the address handed to the engine as the end of a run, so only hooks stop it.
    static constexpr uint32_t kNoEnd = 0xFFFFFFFEu;

    UnicornCore();
    ~UnicornCore();
    UnicornCore(const UnicornCore&) = delete;
    UnicornCore& operator=(const UnicornCore&) = delete;

    uc_engine* engine() const { return uc_; }

    uint32_t reg(int id) const;
    void setReg(int id, uint32_t value);
    // Several registers in one call.
    template <size_t N> std::array<uint32_t, N> regs(std::array<int, N> ids) const
    {
        std::array<uint32_t, N> values{};
        std::array<void*, N> targets{};
        for (size_t i = 0; i < N; ++i) {
            targets[i] = &values[i];
        }
        uc_reg_read_batch(uc_, ids.data(), targets.data(), static_cast<int>(N));
        return values;
    }
    // xPSR with the handler-mode state rebuilt from IPSR (a plain write leaves it stale).
    void setXpsr(uint32_t value);

    void mapMemory(uint32_t base, uint32_t size, uint32_t perms, void* host);
    void mapIo(uint32_t base, uint32_t size, uc_cb_mmio_read_t read, uc_cb_mmio_write_t write, void* user);
    uc_hook addHook(int type, void* callback, void* user, uint64_t begin, uint64_t end);
    void removeHook(uc_hook hook);
    // Drops translated code of [begin, end) after its bytes or its hooks changed.
    void forgetCode(uint32_t begin, uint32_t end);

    // Runs from `pc` in Thumb state until a hook stops the engine or it reports an error.
    uc_err start(uint32_t pc);
    void stop();

  private:
    void check(uc_err err, const char* what) const;

    uc_engine* uc_ = nullptr;
};

} // namespace mulcon::sim
