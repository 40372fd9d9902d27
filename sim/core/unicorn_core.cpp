#include "unicorn_core.h"

namespace mulcon::sim {

UnicornCore::UnicornCore()
{
    // The Thumb mode alone: the M-class mode would give a core that accepts Thumb-2. The CPU model
    // comes before anything else touches the engine.
    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "cannot open the CPU engine");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M0), "cannot select the Cortex-M0 model");
}

UnicornCore::~UnicornCore()
{
    if (uc_ != nullptr) {
        uc_close(uc_);
    }
}

void UnicornCore::check(uc_err err, const char* what) const
{
    if (err != UC_ERR_OK) {
        throw EngineError(std::string(what) + ": " + uc_strerror(err));
    }
}

uint32_t UnicornCore::reg(int id) const
{
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void UnicornCore::setReg(int id, uint32_t value)
{
    uc_reg_write(uc_, id, &value);
}

void UnicornCore::setXpsr(uint32_t value)
{
    setReg(UC_ARM_REG_XPSR, value);
    // Writing the flags back makes the engine rebuild its mode flags from the new IPSR; only then
    // does a branch to an EXC_RETURN value count as an exception return.
    setReg(UC_ARM_REG_APSR_NZCV, reg(UC_ARM_REG_APSR_NZCV));
}

void UnicornCore::mapMemory(uint32_t base, uint32_t size, uint32_t perms, void* host)
{
    check(uc_mem_map_ptr(uc_, base, size, perms, host), "cannot map memory");
}

void UnicornCore::mapIo(uint32_t base, uint32_t size, uc_cb_mmio_read_t read, uc_cb_mmio_write_t write, void* user)
{
    check(uc_mmio_map(uc_, base, size, read, user, write, user), "cannot map the peripheral range");
}

uc_hook UnicornCore::addHook(int type, void* callback, void* user, uint64_t begin, uint64_t end)
{
    uc_hook hook = 0;
    check(uc_hook_add(uc_, &hook, type, callback, user, begin, end), "cannot add a CPU hook");
    return hook;
}

void UnicornCore::removeHook(uc_hook hook)
{
    uc_hook_del(uc_, hook);
}

void UnicornCore::forgetCode(uint32_t begin, uint32_t end)
{
    uc_ctl_remove_cache(uc_, begin, end);
}

uc_err UnicornCore::start(uint32_t pc)
{
    return uc_emu_start(uc_, pc | 1u, kNoEnd, 0, 0);
}

void UnicornCore::stop()
{
    uc_emu_stop(uc_);
}

} // namespace mulcon::sim
