#include "gdb_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <random>

#include "fake_target.h"
#include "hex.h"
#include "raw_client.h"

namespace mulcon::gdb {
namespace {

using test::FakeTarget;
using test::RawClient;

// A connection served on its own thread over a socket pair.
class Connection : public testing::Test {
  protected:
    Connection()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        client = std::make_unique<RawClient>(fds[0]);
        served = std::async(std::launch::async, [this, fd = fds[1]] { return GdbConnection(fd, target).serve(); });
    }

    ~Connection() override
    {
        client->closeNow();
        if (served.valid()) {
            served.wait();
        }
    }

    // How the session ended, within the time-out.
    std::optional<SessionEnd> end()
    {
        if (served.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return std::nullopt;
        }
        return served.get();
    }

    FakeTarget target;
    std::unique_ptr<RawClient> client;
    std::future<SessionEnd> served;
};

TEST_F(Connection, AcknowledgesAndAnswersEachPacket)
{
    EXPECT_EQ(client->exchange("?"), "T05");
    EXPECT_EQ(client->exchange("m10,2"), "1011");
    EXPECT_EQ(client->exchange("qNothing"), "");
}

TEST_F(Connection, BadChecksumIsRefusedAndTheRetryAnswered)
{
    client->sendRaw("$m10,2#00");
    EXPECT_EQ(client->read(1), "-");
    EXPECT_EQ(client->exchange("m10,2"), "1011");
}

TEST_F(Connection, OverlongPacketIsAcknowledgedAndRefused)
{
    client->sendPacket("M20000000,800:" + std::string(kMaxPayload, '0'));
    EXPECT_EQ(client->read(1), "+");
    EXPECT_EQ(client->readPacket(), "E05");
    EXPECT_EQ(target.ram[0], 0xA0);
    EXPECT_EQ(client->exchange("m20000000,1"), "a0");
}

TEST_F(Connection, NackRepeatsTheLastPacket)
{
    client->sendPacket("m10,2");
    EXPECT_EQ(client->read(1), "+");
    std::string first = client->readFrame();
    client->sendRaw("-");
    EXPECT_EQ(client->readFrame(), first);
    client->sendRaw("+");
    EXPECT_EQ(client->exchange("m12,1"), "12");
}

TEST_F(Connection, InterruptStopsARun)
{
    client->sendPacket("c");
    EXPECT_EQ(client->read(1), "+");
    ASSERT_TRUE(target.waitUntilRunning());
    client->sendRaw("\x03");
    EXPECT_EQ(client->readPacket(), "T02");
    EXPECT_EQ(client->exchange("?"), "T02");
}

TEST_F(Connection, InterruptRightBehindTheContinueIsNotLost)
{
    client->sendRaw(framePacket("c") + "\x03");
    EXPECT_EQ(client->read(1), "+");
    EXPECT_EQ(client->readPacket(), "T02");
    EXPECT_EQ(client->exchange("?"), "T02"); // the interrupt byte, read after the run, changed nothing
}

TEST_F(Connection, OtherBytesDuringARunAreDropped)
{
    client->sendPacket("c");
    EXPECT_EQ(client->read(1), "+");
    ASSERT_TRUE(target.waitUntilRunning());
    client->sendRaw("$m10,2#"); // half a packet: neither stops the run nor poisons the next one
    client->sendRaw("\x03");
    EXPECT_EQ(client->readPacket(), "T02");
    EXPECT_EQ(client->exchange("m10,2"), "1011");
}

TEST_F(Connection, MonitorResumeRunsUntilTheNextRequestWhichIsThenAnswered)
{
    client->sendPacket("qRcmd," + encodeHexText("resume"));
    EXPECT_EQ(client->read(1), "+");
    EXPECT_EQ(client->readPacket().substr(0, 1), "O");
    EXPECT_EQ(client->readPacket(), "OK");
    ASSERT_TRUE(target.waitUntilRunning());
    EXPECT_EQ(client->exchange("m10,2"), "1011"); // halts the core, then is answered
    EXPECT_EQ(client->exchange("?"), "T02");
    EXPECT_EQ(target.resumes, 1);
}

TEST_F(Connection, AProgramExitIsReportedAndEndsTheSession)
{
    target.scriptedStops.push_back({StopKind::Exited, {}, {}, 0, {}, 3});
    EXPECT_EQ(client->exchange("c"), "W03");
    EXPECT_EQ(end(), SessionEnd::Killed);
}

TEST_F(Connection, StrayInterruptWhileHaltedIsIgnored)
{
    client->sendRaw("\x03");
    EXPECT_EQ(client->exchange("?"), "T05");
    EXPECT_EQ(client->skipped, "");
}

TEST_F(Connection, RunEndsWithTheTargetsStop)
{
    target.scriptedStops.push_back({StopKind::Watchpoint, {}, WatchType::Write, 0x20000010u});
    EXPECT_EQ(client->exchange("vCont;c"), "T05watch:20000010;");
    EXPECT_EQ(client->exchange("s"), "T05");
    EXPECT_EQ(target.steps, 1);
    EXPECT_EQ(target.resumes, 1);
}

TEST_F(Connection, StopNoteGoesToTheConsoleBeforeTheStopReply)
{
    target.scriptedStops.push_back({StopKind::Fault, {}, {}, 0, "fault: unaligned access at 0x000004b2"});
    client->sendPacket("c");
    EXPECT_EQ(client->read(1), "+");
    EXPECT_EQ(client->readPacket(), consoleOutputPacket("fault: unaligned access at 0x000004b2\n"));
    EXPECT_EQ(client->readPacket(), "T0b");
}

TEST_F(Connection, DetachAnswersAndEndsAfterRemovingBreakpoints)
{
    EXPECT_EQ(client->exchange("Z0,40,2"), "OK");
    EXPECT_EQ(client->exchange("D"), "OK");
    EXPECT_EQ(end(), SessionEnd::Detached);
    EXPECT_TRUE(target.softwareBreakpoints.empty());
}

TEST_F(Connection, KillEndsWithoutAnAnswer)
{
    client->sendPacket("k");
    EXPECT_EQ(client->read(1), "+");
    EXPECT_EQ(end(), SessionEnd::Killed);
    EXPECT_TRUE(client->closedByPeer());
}

TEST_F(Connection, ClientGoingAwayDuringARunStopsItAndCleansUp)
{
    EXPECT_EQ(client->exchange("Z1,40,2"), "OK");
    EXPECT_EQ(client->exchange("Z2,20000000,4"), "OK");
    client->sendPacket("c");
    EXPECT_EQ(client->read(1), "+");
    ASSERT_TRUE(target.waitUntilRunning());
    client->closeNow();
    EXPECT_EQ(end(), SessionEnd::Disconnected);
    EXPECT_TRUE(target.hardwareBreakpoints.empty());
    EXPECT_TRUE(target.watchpoints.empty());
}

TEST_F(Connection, LineNoiseLeavesTheSessionUsable)
{
    std::mt19937 random(8);
    std::string noise;
    for (int i = 0; i < 200000; ++i) {
        char byte = static_cast<char>(random() & 0xFF);
        noise.push_back(byte == '$' ? '.' : byte); // no frame starts, so nothing gets executed
    }
    auto before = target.observableState();
    client->sendRaw(noise);
    client->sendRaw("#00"); // close anything the noise left half-open
    EXPECT_EQ(client->exchange("?"), "T05");
    EXPECT_EQ(target.observableState(), before);
}

} // namespace
} // namespace mulcon::gdb
