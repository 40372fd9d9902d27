#include "packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace mulcon::gdb {
namespace {

std::vector<PacketEvent> feedAll(PacketReader& reader, std::string_view bytes)
{
    std::vector<PacketEvent> events;
    for (char c : bytes) {
        if (auto event = reader.feed(static_cast<uint8_t>(c))) {
            events.push_back(*event);
        }
    }
    return events;
}

std::vector<PacketEvent> feedAll(std::string_view bytes)
{
    PacketReader reader;
    return feedAll(reader, bytes);
}

struct FramingCase {
    const char* name;
    std::string input;
    std::vector<PacketEventKind> kinds;
    std::vector<std::string> payloads; // of the Packet events, in order
};

class Framing : public testing::TestWithParam<FramingCase> {};

TEST_P(Framing, ReportsEvents)
{
    const FramingCase& c = GetParam();
    std::vector<PacketEvent> events = feedAll(c.input);
    std::vector<PacketEventKind> kinds;
    std::vector<std::string> payloads;
    for (const PacketEvent& event : events) {
        kinds.push_back(event.kind);
        if (event.kind == PacketEventKind::Packet) {
            payloads.push_back(event.payload);
        }
    }
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(payloads, c.payloads);
}

using K = PacketEventKind;
const std::string kLong(kMaxPayload, 'a');
const std::string kTooLong(kMaxPayload + 1, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, Framing,
    testing::Values(FramingCase{"Plain", "$g#67", {K::Packet}, {"g"}},
                    FramingCase{"UpperCaseChecksum", "$OK#9A", {K::Packet}, {"OK"}},
                    FramingCase{"EmptyPayload", "$#00", {K::Packet}, {""}},
                    FramingCase{"WrongChecksum", "$g#68", {K::BadChecksum}, {}},
                    FramingCase{"ChecksumNotHex", "$g#6z", {K::BadChecksum}, {}},
                    FramingCase{"AcksAndInterrupt", "+-\x03", {K::Ack, K::Nack, K::Interrupt}, {}},
                    FramingCase{"NoiseBetweenPacketsIgnored", "xyz\r\n$g#67junk", {K::Packet}, {"g"}},
                    FramingCase{"DollarRestartsABrokenPacket", "$m0,4$g#67", {K::Packet}, {"g"}},
                    FramingCase{"DollarInChecksumRestarts", "$g#6$g#67", {K::Packet}, {"g"}},
                    FramingCase{"InterruptByteInsidePacketIsData",
                                std::string("$X0,1:\x03#22"),
                                {K::Packet},
                                {std::string("X0,1:\x03")}},
                    FramingCase{"EscapesKeptForTheCommand", "$X0,1:}]#f9", {K::Packet}, {"X0,1:}]"}},
                    FramingCase{"LongestAccepted", framePacket(kLong), {K::Packet}, {kLong}},
                    FramingCase{"OneByteTooLong", framePacket(kTooLong), {K::Overlong}, {}},
                    FramingCase{"OverlongWithBadChecksumIsBadChecksum", "$" + kTooLong + "#00", {K::BadChecksum}, {}},
                    FramingCase{"BackToBack", "$g#67+$?#3f", {K::Packet, K::Ack, K::Packet}, {"g", "?"}}),
    [](const testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.name); });

TEST(PacketReader, ReaderRecoversAfterOverlongPacket)
{
    PacketReader reader;
    std::vector<PacketEvent> events = feedAll(reader, framePacket(kTooLong) + framePacket("g"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, PacketEventKind::Overlong);
    EXPECT_EQ(events[1].kind, PacketEventKind::Packet);
    EXPECT_EQ(events[1].payload, "g");
}

TEST(PacketReader, SplitAcrossFeedsAnywhere)
{
    std::string stream = framePacket("m20000000,4") + "+" + framePacket("c");
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        PacketReader reader;
        std::vector<PacketEvent> events = feedAll(reader, stream.substr(0, cut));
        std::vector<PacketEvent> rest = feedAll(reader, stream.substr(cut));
        events.insert(events.end(), rest.begin(), rest.end());
        ASSERT_EQ(events.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(events[0].payload, "m20000000,4");
        EXPECT_EQ(events[2].payload, "c");
    }
}

TEST(FramePacket, ChecksumIsSumModulo256)
{
    EXPECT_EQ(framePacket("OK"), "$OK#9a");
    EXPECT_EQ(framePacket(""), "$#00");
    EXPECT_EQ(framePacket(std::string(2, '\xff')), "$\xff\xff#fe");
}

TEST(BinaryEscape, EscapesTheFourSpecialBytesOnly)
{
    std::vector<uint8_t> bytes{'$', '#', '}', '*', 0x03, 0x00, 0xFF, 'a'};
    EXPECT_EQ(escapeBinary(bytes), std::string("}\x04}\x03}]}\x0a\x03\x00\xff"
                                               "a",
                                               12));
    EXPECT_EQ(unescapeBinary(escapeBinary(bytes)), bytes);
}

TEST(BinaryEscape, RoundTripsEveryByte)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(static_cast<uint8_t>(i));
    }
    std::string escaped = escapeBinary(bytes);
    EXPECT_EQ(escaped.size(), 256u + 4u);
    EXPECT_EQ(unescapeBinary(escaped), bytes);
    EXPECT_EQ(feedAll(framePacket(escaped)).at(0).payload, escaped);
}

TEST(BinaryEscape, DanglingEscapeIsRejected)
{
    EXPECT_FALSE(unescapeBinary("ab}").has_value());
}

struct NumberCase {
    const char* text;
    std::optional<uint32_t> value;
};

TEST(Hex, NumbersAreStrict)
{
    const NumberCase cases[] = {
        {"0", 0u},
        {"1f", 0x1Fu},
        {"DEADbeef", 0xDEADBEEFu},
        {"000000000000ffff", 0xFFFFu},
        {"", std::nullopt},
        {"100000000", std::nullopt},
        {"0000000000000000f", std::nullopt},
        {"-1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"g", std::nullopt},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(parseHexNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(Hex, RegistersAreLittleEndian)
{
    EXPECT_EQ(encodeRegister(0x12345678u), "78563412");
    EXPECT_EQ(decodeRegister("78563412"), 0x12345678u);
    EXPECT_FALSE(decodeRegister("7856341").has_value());
    EXPECT_FALSE(decodeRegister("785634120").has_value());
    EXPECT_FALSE(decodeRegister("7856341x").has_value());
}

TEST(Hex, ByteStringsNeedPairsOfDigits)
{
    EXPECT_EQ(decodeHexBytes("00fF7a"), (std::vector<uint8_t>{0x00, 0xFF, 0x7A}));
    EXPECT_FALSE(decodeHexBytes("0").has_value());
    EXPECT_FALSE(decodeHexBytes("0g").has_value());
    EXPECT_EQ(encodeHexNumber(0), "0");
    EXPECT_EQ(encodeHexNumber(0x20000010u), "20000010");
}

} // namespace
} // namespace mulcon::gdb
