// Unicorn's Cortex-M0 as the independent reference for our core: the same flash and RAM at the
// QT21H6's addresses, one instruction per step, and what the engine reported (executed, a fault of
// some kind, SVC, BKPT, an exception return). Peripheral reads, when a replay is attached, come
// from what our machine read; writes are handed to it for comparison.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cpu_core.h"

namespace mulcon::lockstep {

// How a step of the reference ended, in our core's terms.
enum class RefEvent : uint8_t {
    Executed,
    Fault,           // fault says which kind the engine's report stands for
    Svc,             // PC after the SVC
    Bkpt,            // PC on the BKPT
    ExceptionReturn, // PC holds the EXC_RETURN value
    Sleep,           // WFI or WFE: the engine halts or yields
};

struct RefStep {
    RefEvent event = RefEvent::Executed;
    sim::FaultKind fault = sim::FaultKind::None;
    std::string detail; // the engine's own report
};

// A peripheral access of the reference: its reads must be answered, its writes checked.
class IoReplay {
  public:
    virtual ~IoReplay() = default;
    virtual uint32_t read(uint32_t address, unsigned bytes) = 0;
    virtual void write(uint32_t address, unsigned bytes, uint32_t value) = 0;
};

class UnicornReference {
  public:
    static constexpr uint32_t kFlashSize = 32 * 1024;
    static constexpr uint32_t kRamBase = 0x1FFFFE00u;
    static constexpr uint32_t kRamSize = 2 * 1024;

    // `io`: null leaves everything outside flash and RAM unmapped.
    explicit UnicornReference(IoReplay* io = nullptr);
    ~UnicornReference();
    UnicornReference(const UnicornReference&) = delete;
    UnicornReference& operator=(const UnicornReference&) = delete;

    std::span<uint8_t> flash() { return flash_; }
    std::span<uint8_t> ram() { return {window_.data() + kRamOffset, kRamSize}; }
    std::span<const uint8_t> ram() const { return {window_.data() + kRamOffset, kRamSize}; }
    // Translated code of [begin, end) is dropped: the bytes there changed.
    void codeChanged(uint32_t begin, uint32_t end);

    // The architectural state in our core's terms (cycles and counts left 0).
    sim::CpuCore::State state() const;
    void setState(const sim::CpuCore::State& state);

    RefStep step();

  private:
    static constexpr uint32_t kWindowBase = 0x1FFFFC00u; // the engine maps whole 1 KB pages
    static constexpr uint32_t kRamOffset = kRamBase - kWindowBase;
    static constexpr uint32_t kWindowSize = 0xC00u;

    uint32_t reg(int id) const;
    void setReg(int id, uint32_t value);
    void mapIo(uint32_t base, uint32_t size);
    void hook(int type, void* callback, uint64_t begin, uint64_t end);

    static void onInterrupt(uc_engine* uc, uint32_t number, void* user);
    static bool onInvalid(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
    static void onFringe(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
    static void onFringeFetch(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static uint64_t onIoRead(uc_engine* uc, uint64_t offset, unsigned size, void* user);
    static void onIoWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* user);

    uc_engine* uc_ = nullptr;
    IoReplay* io_;
    std::vector<uint8_t> flash_ = std::vector<uint8_t>(kFlashSize);
    std::vector<uint8_t> window_ = std::vector<uint8_t>(kWindowSize);
    struct IoRegion {
        UnicornReference* self;
        uint32_t base;
    };
    std::array<IoRegion, 3> ioRegions_{};
    // What the hooks saw during the step.
    int interrupt_ = -1;
    std::string invalid_;
    sim::FaultKind invalidKind_ = sim::FaultKind::None;
    uint32_t invalidAddress_ = 0;
};

} // namespace mulcon::lockstep
