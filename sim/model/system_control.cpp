#include "system_control.h"

namespace mulcon::model {
namespace {
constexpr uint32_t kVectKey = 0x05FAu; // the key a write to AIRCR must carry
} // namespace

uint32_t SystemControl::systemPriority(uint32_t exception) const
{
    // SHP[0] holds SVCall (11) in its top byte; SHP[1] PendSV (14) and SysTick (15).
    switch (exception) {
    case 11:
        return field(field::SCB_SHP_PRI_3, 0);
    case 14:
        return field(field::SCB_SHP_PRI_2, 1);
    case 15:
        return field(field::SCB_SHP_PRI_3, 1);
    default:
        return 0;
    }
}

void SystemControl::onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
{
    (void)index, (void)previous;
    switch (reg) {
    case Reg::SCB_ICSR:
        // The set bits are write-1-to-set; each clear bit clears its partner.
        if (field::SCB_ICSR_PENDSTCLR.extract(written) != 0) {
            setSysTickPending(false);
        }
        if (field::SCB_ICSR_PENDSVCLR.extract(written) != 0) {
            setPendSvPending(false);
        }
        return;
    case Reg::SCB_AIRCR:
        if (field::SCB_AIRCR_VECTKEY.extract(written) == kVectKey &&
            field::SCB_AIRCR_SYSRESETREQ.extract(written) != 0 && resetRequest_) {
            resetRequest_();
        }
        return;
    default:
        return;
    }
}

} // namespace mulcon::model
