// The topology table against what is built from it: the device header's base pointers, records and
// interrupt numbers, the model's wiring, memory map and exception names.
#include <gtest/gtest.h>

#include <type_traits>

#include "QT21H6.h"
#include "device.h"
#include "exception_state.h"

using namespace mulcon::model;

namespace {

TEST(Topology, DeviceHeaderPointsEachInstanceAtItsBaseWithItsRecord)
{
#define MULCON_CHECK_POINTER(NAME, BLOCK, BASE, SIZE, GATE, IRQ)                                                       \
    static_assert(std::is_same_v<decltype(NAME), BLOCK##_Type*>, #NAME " has the record " #BLOCK);                     \
    EXPECT_EQ(reinterpret_cast<uintptr_t>(NAME), uintptr_t{BASE}) << #NAME;                                            \
    EXPECT_LE(sizeof(BLOCK##_Type), SIZE) << #NAME " record fits its region";
    QT21H6_INSTANCES(MULCON_CHECK_POINTER)
#undef MULCON_CHECK_POINTER
}

TEST(Topology, InterruptNumbersAndNamesAgree)
{
#define MULCON_CHECK_IRQ(NAME, IRQ)                                                                                    \
    EXPECT_EQ(static_cast<int>(NAME##_IRQn), IRQ) << #NAME;                                                            \
    EXPECT_EQ(exceptionName((IRQ) + exception::kFirstIrq), #NAME);
#define MULCON_CHECK_SYSTEM(WORD, IRQN, HANDLER)                                                                       \
    EXPECT_EQ(static_cast<int>(IRQN##_IRQn), (WORD)-16) << #IRQN;                                                      \
    EXPECT_EQ(exceptionName(WORD), #HANDLER);
#define MULCON_CHECK_RESERVED(WORD) EXPECT_EQ(exceptionName(WORD), "Reserved" #WORD);
    QT21H6_INTERRUPTS(MULCON_CHECK_IRQ)
    QT21H6_SYSTEM_VECTORS(MULCON_CHECK_SYSTEM, MULCON_CHECK_RESERVED)
#undef MULCON_CHECK_RESERVED
#undef MULCON_CHECK_SYSTEM
#undef MULCON_CHECK_IRQ
    EXPECT_EQ(exception::kSysTick, 15u);
    EXPECT_EQ(exception::kSvCall, 11u);
}

TEST(Topology, EachInstanceIsMappedToItsModelInsideTheMemoryMap)
{
    Device device;
    for (const InstanceInfo& info : allInstances()) {
        uint32_t offset = 1;
        const Peripheral* at = device.bus().peripheralAt(info.region.base, &offset);
        ASSERT_NE(at, nullptr) << info.name;
        EXPECT_EQ(at->instance(), info.name);
        EXPECT_EQ(offset, 0u);
        EXPECT_NE(device.bus().peripheralAt(info.region.end()), at) << info.name << " ends at its size";
        EXPECT_TRUE(memory::PERIPHERALS.contains(info.region.base, info.region.size) ||
                    memory::PPB.contains(info.region.base, info.region.size))
            << info.name;
        const RegisterInfo* last = nullptr;
        for (const RegisterInfo& reg : allRegisters()) {
            if (reg.block == info.block) {
                last = &reg;
            }
        }
        ASSERT_NE(last, nullptr) << info.name << " has registers";
        EXPECT_LE(last->offset + last->stride() * last->count, info.region.size) << info.name;
    }
}

TEST(Topology, ClockGatesAreSimFieldsAndGateTheirInstance)
{
    Device device;
    for (const InstanceInfo& info : allInstances()) {
        if (info.gate.width == 0) {
            continue;
        }
        EXPECT_EQ(registerInfo(info.gate.reg).block, Block::SIM_) << info.name;
        device.sim().setValue(info.gate.reg, 0);
        const auto gated = device.bus().read(info.region.base, registerInfo(info.gate.reg).width);
        ASSERT_TRUE(gated.fault) << info.name;
        EXPECT_EQ(gated.fault->kind, FaultKind::ClockGated);
        device.sim().setField(info.gate, 1);
        EXPECT_FALSE(device.bus().read(info.region.base, 32).fault) << info.name;
    }
}

TEST(Topology, PinFunctionsAreOnPortPinsAndDecideTheRouting)
{
    Device device;
    for (const PinFunction& function : {pin::LPUART0_TX, pin::LPUART0_RX}) {
        EXPECT_EQ(instanceInfo(function.port).block, Block::PORT_);
        EXPECT_LT(function.pin, registerInfo(Reg::PORT_PCR).count);
        EXPECT_FALSE(device.routed(function)) << "nothing is routed at reset";
        device.block(function.port).setField(field::PORT_PCR_MUX, function.mux, function.pin);
        EXPECT_TRUE(device.routed(function));
    }
    EXPECT_TRUE(device.lpuart0TxRouted());
    EXPECT_TRUE(device.lpuart0RxRouted());
    device.sim().setField(field::SIM_SOPT5_LPUART0RXSRC, 1);
    EXPECT_FALSE(device.lpuart0RxRouted()) << "the receiver listens to the comparator instead";
}

TEST(Topology, MemoryMapMatchesTheDeviceFacts)
{
    EXPECT_EQ(memory::FLASH.size, 32u * 1024);
    EXPECT_EQ(memory::SRAM.base, 0x1FFFFE00u);
    EXPECT_EQ(memory::SRAM.end(), 0x20000600u);
    EXPECT_EQ(Bus::kBmeFirst, 0x44000000u);
    EXPECT_EQ(Bus::kBmeLast, 0x5FFFFFFFu);
    EXPECT_TRUE(memory::PPB.contains(SCB_BASE));
}

} // namespace
