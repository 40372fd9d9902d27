#include "gdb_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <future>
#include <system_error>
#include <thread>

#include "fake_target.h"
#include "raw_client.h"

namespace mulcon::gdb {
namespace {

using test::FakeTarget;
using test::RawClient;

int connectTo(in_addr_t address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int connectLoopback(uint16_t port)
{
    return connectTo(htonl(INADDR_LOOPBACK), port);
}

// The first IPv4 address of this machine that is not a loopback one.
std::optional<in_addr_t> outsideAddress()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<in_addr_t> found;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            in_addr_t address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
            if ((ntohl(address) >> 24) != 127) {
                found = address;
            }
        }
    }
    freeifaddrs(list);
    return found;
}

class Server : public testing::Test {
  protected:
    void start()
    {
        served = std::async(std::launch::async, [this] {
            return server.serve(target, [this](const std::string& line) {
                std::lock_guard lock(noticesMutex);
                notices.push_back(line);
            });
        });
    }

    std::optional<GdbServer::Outcome> outcome()
    {
        if (served.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            return std::nullopt;
        }
        return served.get();
    }

    FakeTarget target;
    GdbServer server{0};
    std::future<GdbServer::Outcome> served;
    std::mutex noticesMutex;
    std::vector<std::string> notices;
};

TEST_F(Server, ListensOnLoopbackOnly)
{
    ASSERT_NE(server.port(), 0);
    auto outside = outsideAddress();
    if (!outside) {
        GTEST_SKIP() << "no non-loopback IPv4 interface to try";
    }
    int fd = connectTo(*outside, server.port());
    EXPECT_LT(fd, 0) << "reachable from outside the machine";
    if (fd >= 0) {
        close(fd);
    }
}

TEST_F(Server, HoldsTheCoreUntilADebuggerAttaches)
{
    start();
    EXPECT_EQ(served.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(target.resumes, 0);
    RawClient client(connectLoopback(server.port()));
    EXPECT_EQ(client.exchange("?"), "T05");
    EXPECT_EQ(target.resumes, 0);
    EXPECT_TRUE(target.debuggerAttached);
    client.sendPacket("k");
    auto end = outcome();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->end, GdbServer::End::Killed);
    std::lock_guard lock(noticesMutex);
    EXPECT_EQ(notices, (std::vector<std::string>{"GDB attached", "GDB killed the simulation"}));
}

TEST_F(Server, FirmwareRunsBetweenDebuggersAndANewOneHaltsIt)
{
    start();
    {
        RawClient first(connectLoopback(server.port()));
        EXPECT_EQ(first.exchange("Z0,40,2"), "OK");
        EXPECT_EQ(first.exchange("D"), "OK");
        EXPECT_TRUE(first.closedByPeer());
    }
    ASSERT_TRUE(target.waitUntilRunning());
    EXPECT_TRUE(target.softwareBreakpoints.empty());
    EXPECT_FALSE(target.debuggerAttached);

    RawClient second(connectLoopback(server.port()));
    EXPECT_EQ(second.exchange("?"), "T05");
    EXPECT_EQ(target.resumes, 1);
    second.sendPacket("k");
    auto end = outcome();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->end, GdbServer::End::Killed);
}

TEST_F(Server, FirmwareStoppingWithoutADebuggerEndsTheServer)
{
    target.scriptedStops.push_back({StopKind::Halted});
    start();
    {
        RawClient client(connectLoopback(server.port()));
        EXPECT_EQ(client.exchange("?"), "T05");
    } // gone without a detach
    auto end = outcome();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->end, GdbServer::End::FirmwareStopped);
    EXPECT_EQ(end->reason.kind, StopKind::Halted);
}

TEST_F(Server, SignalDuringTheFreeRunEndsTheServer)
{
    target.scriptedStops.push_back({StopKind::Interrupted}); // as the simulator's Ctrl-C handler stops it
    start();
    {
        RawClient client(connectLoopback(server.port()));
        EXPECT_EQ(client.exchange("D"), "OK");
    }
    auto end = outcome();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->end, GdbServer::End::FirmwareStopped);
    EXPECT_EQ(end->reason.kind, StopKind::Interrupted);
}

extern "C" void ignoreSignal(int) {}

TEST_F(Server, SignalWhileWaitingForADebuggerEndsTheServer)
{
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart, as the simulator installs its handlers
    struct sigaction previous {};
    sigaction(SIGUSR1, &action, &previous);
    std::promise<GdbServer::Outcome> result;
    std::thread serving([&] { result.set_value(server.serve(target, [](const std::string&) {})); });
    auto ended = result.get_future();
    // Until the signal lands while the thread waits in accept.
    while (ended.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        pthread_kill(serving.native_handle(), SIGUSR1);
    }
    serving.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(ended.get().end, GdbServer::End::WaitInterrupted);
    EXPECT_EQ(target.resumes, 0);
}

TEST(ServerPort, TakenPortIsAnErrorNamingIt)
{
    GdbServer first(0);
    try {
        GdbServer second(first.port());
        FAIL() << "the port was taken twice";
    } catch (const std::system_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot serve GDB on 127.0.0.1:" + std::to_string(first.port()) + ": Address already in use");
    }
}

} // namespace
} // namespace mulcon::gdb
