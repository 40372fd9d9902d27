// The direct reads and writes a model offers the bus (the polls' STAT, DATA in and out, SysTick's
// CTRL and VAL) against the register block's own read and write of the same register: two devices
// brought to the same state take the same accesses, one each way, and must not differ in a value
// read, a register, a guest error, a character on the line or an event to come.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device.h"

namespace {

using mulcon::model::addressOf;
using mulcon::model::Device;
using mulcon::model::InputTiming;
using mulcon::model::Instance;
using mulcon::model::Peripheral;
using mulcon::model::Reg;
namespace field = mulcon::model::field;

const uint32_t kStat = addressOf(Instance::LPUART0_, Reg::LPUART_STAT);
const uint32_t kData = addressOf(Instance::LPUART0_, Reg::LPUART_DATA);
const uint32_t kCtrl = addressOf(Instance::LPUART0_, Reg::LPUART_CTRL);
const uint32_t kTickCtrl = addressOf(Instance::SysTick_, Reg::SysTick_CTRL);
const uint32_t kTickLoad = addressOf(Instance::SysTick_, Reg::SysTick_LOAD);
const uint32_t kTickVal = addressOf(Instance::SysTick_, Reg::SysTick_VAL);
const uint32_t kTeRe = field::LPUART_CTRL_TE.mask() | field::LPUART_CTRL_RE.mask();
constexpr uint64_t kCharacter = 2080; // core cycles of a character at the rate below

// One step: time passes, the host queues input, or the firmware accesses a register (a read when
// `write` is false). `direct` makes it an access the test takes both ways.
struct Step {
    uint64_t advance = 0;
    std::string input;
    uint32_t address = 0;
    bool write = false;
    uint32_t value = 0;
    bool direct = false;
};
Step pass(uint64_t cycles)
{
    return Step{cycles, "", 0, false, 0, false};
}
Step queue(std::string bytes)
{
    return Step{0, std::move(bytes), 0, false, 0, false};
}
Step set(uint32_t address, uint32_t value)
{
    return Step{0, "", address, true, value, false};
}
Step look(uint32_t address)
{
    return Step{0, "", address, false, 0, true};
}
Step put(uint32_t address, uint32_t value)
{
    return Step{0, "", address, true, value, true};
}

struct Case {
    const char* name;
    InputTiming timing;
    std::vector<Step> steps;
};

// LPUART0 at 48 MHz / (26 x 96) with its pins routed, the core at its 4 MHz reset clock.
class Wired {
  public:
    explicit Wired(InputTiming timing)
    {
        write(addressOf(Instance::MCG_, Reg::MCG_MC), field::MCG_MC_HIRCEN.mask());
        write(addressOf(Instance::SIM_, Reg::SIM_SCGC5),
              field::SIM_SCGC5_LPUART0.mask() | field::SIM_SCGC5_PORTB.mask());
        write(addressOf(Instance::SIM_, Reg::SIM_SOPT2), field::SIM_SOPT2_LPUART0SRC.insert(0, 1));
        write(addressOf(Instance::LPUART0_, Reg::LPUART_BAUD),
              field::LPUART_BAUD_OSR.insert(field::LPUART_BAUD_SBR.insert(0, 96), 25));
        for (const auto& pin : {mulcon::model::pin::LPUART0_TX, mulcon::model::pin::LPUART0_RX}) {
            write(addressOf(Instance::PORTB_, Reg::PORT_PCR, pin.pin), field::PORT_PCR_MUX.insert(0, 2));
        }
        device.lpuart0().setInputTiming(timing);
        device.lpuart0().setTransmitSink([this](uint8_t b) { sent.push_back(static_cast<char>(b)); });
    }
    void write(uint32_t address, uint32_t value) { ASSERT_FALSE(device.bus().write(address, 32, value).fault); }

    // The step, the register block's own way or (`direct`) through the model's direct function.
    uint32_t take(const Step& step, bool direct)
    {
        device.timeline().advanceBy(step.advance);
        if (!step.input.empty()) {
            device.lpuart0().queueInput(reinterpret_cast<const uint8_t*>(step.input.data()), step.input.size());
        }
        if (step.address == 0) {
            return 0;
        }
        if (!step.direct) {
            write(step.address, step.value);
            return 0;
        }
        uint32_t offset = 0;
        Peripheral& block = *device.bus().peripheralAt(step.address, &offset);
        if (step.write) {
            if (direct) {
                const Peripheral::DirectWrite put = block.directWrite(offset, 32);
                EXPECT_NE(put, nullptr) << "no direct write offered";
                put(block, offset, step.value);
            } else {
                block.write(offset, 32, step.value);
            }
            return 0;
        }
        if (direct) {
            const Peripheral::DirectRead get = block.directRead(offset, 32);
            EXPECT_NE(get, nullptr) << "no direct read offered";
            return get(block, offset);
        }
        return block.read(offset, 32);
    }
    // The registers of LPUART0 and SysTick the steps touch, as a debugger sees them.
    std::vector<uint32_t> registers()
    {
        std::vector<uint32_t> all;
        for (const uint32_t address : {kStat, kData, kCtrl, kTickCtrl, kTickLoad, kTickVal}) {
            all.push_back(device.bus().debugRead(address, 32).value);
        }
        return all;
    }

    Device device;
    std::string sent;
};

class DirectAccess : public testing::TestWithParam<Case> {};

TEST_P(DirectAccess, DoesWhatTheRegisterBlocksOwnAccessDoes)
{
    const Case& c = GetParam();
    Wired own(c.timing);
    Wired direct(c.timing);
    for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(own.take(c.steps[i], false), direct.take(c.steps[i], true));
        EXPECT_EQ(own.registers(), direct.registers());
        EXPECT_EQ(own.device.timeline().nextEventTime(), direct.device.timeline().nextEventTime());
        EXPECT_EQ(own.device.lpuart0().foundReceiverEmpty(), direct.device.lpuart0().foundReceiverEmpty());
        EXPECT_EQ(own.device.lpuart0().pendingInput(), direct.device.lpuart0().pendingInput());
    }
    for (Wired* w : {&own, &direct}) {
        w->device.timeline().advanceBy(10 * kCharacter); // whatever is on its way arrives or leaves
    }
    EXPECT_EQ(own.sent, direct.sent);
    EXPECT_EQ(own.registers(), direct.registers());
    EXPECT_EQ(own.device.lpuart0().overruns(), direct.device.lpuart0().overruns());
    EXPECT_EQ(own.device.guestErrors(), direct.device.guestErrors());
}

INSTANTIATE_TEST_SUITE_P(Registers, DirectAccess,
                         testing::Values(
                             // A look at the empty receiver starts the queued character; its arrival sets RDRF and the
                             // DATA read empties the receiver again for the next.
                             Case{"receive_on_demand",
                                  InputTiming::OnDemand,
                                  {set(kCtrl, kTeRe), look(kStat), queue("ab"), look(kStat), look(kStat),
                                   pass(kCharacter / 2), look(kStat), pass(kCharacter), look(kStat), look(kData),
                                   look(kStat), look(kStat), pass(kCharacter), look(kStat), look(kData), look(kData),
                                   look(kStat)}},
                             // At the line rate nobody waits for the firmware: the second character overruns, OR stays
                             // until written, and DATA keeps the first.
                             Case{"receive_overrun",
                                  InputTiming::LineRate,
                                  {set(kCtrl, kTeRe), queue("xyz"), pass(3 * kCharacter + 10), look(kStat), look(kData),
                                   look(kStat), set(kStat, field::LPUART_STAT_OR.mask()), look(kStat), look(kData)}},
                             // Characters into the transmit buffer: with the transmitter off (dropped, a guest error),
                             // back to back (the buffer waits for the shifter), over a full buffer (a guest error), and
                             // with bits of no field.
                             Case{"transmit",
                                  InputTiming::OnDemand,
                                  {put(kData, 'a'), set(kCtrl, kTeRe), look(kStat), put(kData, 'b'), look(kStat),
                                   put(kData, 'c'), look(kStat), put(kData, 'd'), pass(kCharacter + 1), look(kStat),
                                   put(kData, 0xFFFFF000u | 'e'), look(kStat), pass(kCharacter), look(kStat)}},
                             // SysTick's COUNTFLAG clears on the read that sees it; VAL counts down between looks.
                             Case{"systick",
                                  InputTiming::OnDemand,
                                  {set(kTickLoad, 99), set(kTickVal, 0), set(kTickCtrl, 5), look(kTickCtrl),
                                   look(kTickVal), pass(150), look(kTickVal), look(kTickCtrl), look(kTickCtrl),
                                   pass(37), look(kTickVal), set(kTickCtrl, 0), look(kTickVal), look(kTickCtrl)}}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
