/*
 * Exercises NetSimple against real sockets on the loopback interface, with the test playing the
 * server. A typical test makes a listener, a Window and a Recorder, opens the connection, and
 * pumps the window's events with RunLoop until the Recorder has noted a callback. The Recorder is
 * declared after its Window and so destroyed before it, as NetSimple requires. Waits have time
 * limits, so a missing callback shows up in the checks that follow rather than as an endless loop.
 */
#include "platform/net/net_simple.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvr {
namespace {

using Clock = std::chrono::steady_clock;

// A socket descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // The source is left with -1, so the descriptor is closed once even when a vector of Fd grows
  // and moves its elements.
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A TCP socket on 127.0.0.1 with a port of its own; listening with `backlog`, or only bound
// (which refuses connections) when backlog is negative.
Fd LoopbackSocket(int backlog, int* port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below; tests running
  // side by side do not collide.
  address.sin_port = 0;
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  // Zero still listens, with the shortest queue. Without listen the port stays reserved but
  // refuses connections for as long as the Fd lives.
  if (backlog >= 0) {
    EXPECT_EQ(listen(fd.get(), backlog), 0);
  }
  return fd;
}

Fd AcceptOne(int listener) {
  pollfd one{listener, POLLIN, 0};
  // accept alone would block forever if no connection came; after 5 s the caller gets an empty Fd
  // instead.
  if (poll(&one, 1, 5000) != 1) return Fd();
  return Fd(accept(listener, nullptr, nullptr));
}

// Everything the peer sends until it closes (or 5 s pass without a byte).
std::string ReadToEnd(int fd) {
  std::string data;
  char buffer[65536];
  for (;;) {
    pollfd one{fd, POLLIN, 0};
    // The marker makes a comparison with the expected text fail when the peer never closed, even
    // if all the bytes arrived.
    if (poll(&one, 1, 5000) != 1) return data + "<no end>";
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // A reset ends the data just as an orderly close does; the two cannot be told apart from the
    // result.
    if (n <= 0) return data;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// Records what the kit hands over.
class Recorder : public NetSimple {
 public:
  using NetSimple::NetSimple;
  // The type is copied because the next notification overwrites PACKET.
  void Process() override { types.push_back(PACKET.PACKETTYPE); }
  void ErrorTrap(std::string_view text, std::string_view function) override {
    // The views point into a notification that is gone once TakeEvent returns, so the texts are
    // copied.
    errors.emplace_back(std::string(function), std::string(text));
  }
  bool Told() const { return !types.empty() || !errors.empty(); }

  std::vector<long> types;
  std::vector<std::pair<std::string, std::string>> errors;
};

// Runs the window's loop, handing every event to the kit, until `done` or `limit` has passed.
template <typename Done>
void RunLoop(Window& window, NetSimple& net, Done done,
             std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  window.SetTimer(2);  // wakes the loop even when nothing happens
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    EventRuntime::Instance().Next(window);
    // Timer events are handed over too; TakeEvent ignores whatever is not a NetNotify.
    net.TakeEvent();
  }
  window.SetTimer(0);
}

void SendText(NetSimple& net, const std::string& text) {
  net.PACKET.BINDATA = text;
  // Send goes by BINDATALEN, and TakeEvent resets it to 0 with a type notification, so it is set
  // anew for each text.
  net.PACKET.BINDATALEN = static_cast<long>(text.size());
  net.Send();
}

// Each target forces one outcome: Listening connects, Refusing gives ECONNREFUSED, and FullBacklog
// leaves the handshake unanswered until the open's own deadline gives ETIMEDOUT.
enum class Target { Listening, Refusing, FullBacklog };

struct OpenCase {
  const char* name;
  Target target;
  long async;
  bool connected;
  int error;  // ERROR after a failure
};

std::string CaseName(const ::testing::TestParamInfo<OpenCase>& c) { return c.param.name; }

class OpenOutcome : public ::testing::TestWithParam<OpenCase> {};

// Checks each target in both open modes. An asynchronous open must stay silent until the loop
// runs, and a synchronous one must have its outcome by the time Open returns.
TEST_P(OpenOutcome, EndsConnectedOrInOneErrorTrap) {
  const OpenCase& c = GetParam();
  int port = 0;
  Fd server = LoopbackSocket(c.target == Target::Refusing ? -1 : 0, &port);
  // A queue that is already full drops the next handshake: the open can only time out.
  std::vector<Fd> fillers;
  if (c.target == Target::FullBacklog) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Linux admits one connection to a queue of backlog 0, so two attempts are enough to fill it.
    // Nobody accepts, and the fillers live until the test ends, so it stays full.
    for (int i = 0; i < 2; ++i) {
      fillers.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
      // Non-blocking, it answers EINPROGRESS; the kernel goes on with the handshake.
      (void)connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
  }

  Window window(WindowDefinition{"net", 10, 10, false, 0});
  Recorder net(window);
  net.SUPPRESSERRORMSG = 1;
  net.Init(0);
  net.ASYNCOPENUSE = c.async;
  // 20 hundredths are 200 ms; the quiet run of 400 ms at the end is twice that, long enough for a
  // stray time-out to show.
  net.ASYNCOPENTIMEOUT = 20;
  net.Open("127.0.0.1", port);
  if (c.async != 0) {
    EXPECT_FALSE(net.Told()) << "an asynchronous open reports only through the window";
    RunLoop(window, net, [&] { return net.Told(); });
  }

  EXPECT_EQ(net.Connected(), c.connected);
  if (c.connected) {
    EXPECT_TRUE(net.errors.empty());
    // A successful synchronous open makes no callback at all; only Connected() tells of it.
    EXPECT_EQ(net.types, (c.async != 0 ? std::vector<long>{NetPacketType::AsyncOpenSuccessful}
                                       : std::vector<long>{}));
  } else {
    EXPECT_TRUE(net.types.empty());
    ASSERT_EQ(net.errors.size(), 1u);
    EXPECT_EQ(net.errors[0].first, "Open");
    EXPECT_FALSE(net.errors[0].second.empty());
    EXPECT_EQ(net.ERROR, c.error);
  }
  // Nothing further arrives, not even once the open's time-out has passed.
  RunLoop(
      window, net, [] { return false; }, std::chrono::milliseconds(400));
  // One callback in total for any asynchronous open and for a synchronous failure, none for a
  // synchronous success.
  EXPECT_EQ(net.types.size() + net.errors.size(), c.async != 0 || !c.connected ? 1u : 0u);
}

// The columns after the target are the async flag, whether it ends connected, and the expected
// ERROR, which is compared only for the failing rows.
INSTANTIATE_TEST_SUITE_P(
    Loopback, OpenOutcome,
    ::testing::Values(OpenCase{"AsyncListening", Target::Listening, 1, true, 0},
                      OpenCase{"AsyncRefused", Target::Refusing, 1, false, ECONNREFUSED},
                      OpenCase{"AsyncTimedOut", Target::FullBacklog, 1, false, ETIMEDOUT},
                      OpenCase{"SyncListening", Target::Listening, 0, true, 0},
                      OpenCase{"SyncRefused", Target::Refusing, 0, false, ECONNREFUSED},
                      OpenCase{"SyncTimedOut", Target::FullBacklog, 0, false, ETIMEDOUT}),
    CaseName);

// Opens asynchronously to the listener and runs the loop until the open has succeeded.
void OpenTo(Window& window, Recorder& net, int port) {
  net.SUPPRESSERRORMSG = 1;
  net.Init(0);
  net.ASYNCOPENUSE = 1;
  net.ASYNCOPENTIMEOUT = 100;
  net.Open("127.0.0.1", port);
  RunLoop(window, net, [&] { return net.Told(); });
  // A failed ASSERT leaves only this helper; the calling test carries on with an unconnected
  // object.
  ASSERT_TRUE(net.Connected());
}

TEST(NetSimpleSend, SendsExactlyBinDataLenBytesAndKillEndsTheConnection) {
  int port = 0;
  Fd listener = LoopbackSocket(4, &port);
  Window window(WindowDefinition{"net", 10, 10, false, 0});
  Recorder net(window);
  OpenTo(window, net, port);
  Fd peer = AcceptOne(listener.get());

  net.PACKET.BINDATA = "[RunOnce]a  b   ";
  // "[RunOnce]" is 9 characters and "a  b" is 4, together 13 of the 16 in the field.
  net.PACKET.BINDATALEN = 13;  // the blanks at the end stay home
  net.Send();
  net.Kill();

  EXPECT_EQ(ReadToEnd(peer.get()), "[RunOnce]a  b");
  EXPECT_FALSE(net.Connected());
  EXPECT_TRUE(net.errors.empty());
}

// Fills the connection until bytes wait in the object, queues more behind them, and then lets Kill
// flush against a reader that has just started.
TEST(NetSimpleSend, ShortWritesAreFinishedInOrderBeforeTheClose) {
  int port = 0;
  Fd listener = LoopbackSocket(4, &port);
  Window window(WindowDefinition{"net", 10, 10, false, 0});
  Recorder net(window);
  OpenTo(window, net, port);
  Fd peer = AcceptOne(listener.get());

  // The peer does not read yet: far more than the socket buffers hold must wait in the kit.
  std::string expected;
  // Stops at the first short write; the cap is 256 chunks of 16384 bytes, 4 MiB in all.
  for (int i = 0; i < 256 && net.PendingOutput() == 0; ++i) {
    std::string chunk(16384, static_cast<char>('a' + i % 26));
    // The number tells apart chunks that share a letter: 0 and 26 are both filled with 'a' but
    // begin "0a" and "26". The length stays 16384.
    chunk.replace(0, std::to_string(i).size(), std::to_string(i));
    SendText(net, chunk);
    expected += chunk;
  }
  // These are sent while older bytes are still waiting, so they would arrive out of order if Send
  // wrote them straight to the socket.
  for (int i = 0; i < 8; ++i) {
    const std::string chunk(16384, static_cast<char>('A' + i));
    SendText(net, chunk);
    expected += chunk;
  }
  ASSERT_GT(net.PendingOutput(), 0u) << "the socket took everything; no short write happened";
  EXPECT_TRUE(net.errors.empty()) << "a short write is not an error";

  std::string received;
  // The reader has to run beside Kill, whose flush waits only 1000 ms for a full socket to drain.
  // The received text is looked at only after the join.
  std::thread reader([&] { received = ReadToEnd(peer.get()); });
  net.Kill();
  reader.join();

  EXPECT_EQ(received.size(), expected.size());
  // EXPECT_TRUE keeps a mismatch from printing megabytes of text.
  EXPECT_TRUE(received == expected);
  EXPECT_TRUE(net.errors.empty());
}

TEST(NetSimpleSend, AConnectionThePeerEndedIsAnErrorTrapNotASignal) {
  // An orderly end leads to EPIPE (and SIGPIPE) on a later write; a reset to ECONNRESET.
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly end");
    int port = 0;
    Fd listener = LoopbackSocket(4, &port);
    Window window(WindowDefinition{"net", 10, 10, false, 0});
    Recorder net(window);
    OpenTo(window, net, port);
    {
      Fd peer = AcceptOne(listener.get());
      if (reset) {
        // Lingering switched on with zero seconds makes close send a reset instead of an orderly
        // end.
        linger hard{1, 0};
        setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
    }
    // The first writes may still be taken before the end is seen; later ones cannot.
    for (int i = 0; i < 50 && net.errors.empty(); ++i) {
      SendText(net, "after the end");
      RunLoop(
          window, net, [&] { return !net.errors.empty(); }, std::chrono::milliseconds(20));
    }
    ASSERT_EQ(net.errors.size(), 1u);
    EXPECT_EQ(net.errors[0].first, "Send");
    EXPECT_FALSE(net.Connected());
  }
}

TEST(NetSimpleSend, SendWithoutAConnectionIsAnErrorTrap) {
  Window window(WindowDefinition{"net", 10, 10, false, 0});
  Recorder net(window);
  SendText(net, "nobody");
  // ASYNCOPENUSE is 0 here, yet the error still comes as an event: only failures of Open are
  // reported directly.
  RunLoop(window, net, [&] { return net.Told(); });
  ASSERT_EQ(net.errors.size(), 1u);
  EXPECT_EQ(net.errors[0].first, "Send");
  EXPECT_EQ(net.ERROR, ENOTCONN);
}

TEST(NetSimpleKill, APeerThatNeverReadsDoesNotHoldKillForever) {
  int port = 0;
  Fd listener = LoopbackSocket(4, &port);
  Window window(WindowDefinition{"net", 10, 10, false, 0});
  Recorder net(window);
  OpenTo(window, net, port);
  Fd peer = AcceptOne(listener.get());
  // The peer stays open but never reads, so its buffers fill and the rest stays in the object.
  for (int i = 0; i < 256 && net.PendingOutput() == 0; ++i) SendText(net, std::string(16384, 'x'));
  ASSERT_GT(net.PendingOutput(), 0u);

  net.Kill();  // gives up after its bounded wait

  EXPECT_FALSE(net.Connected());
  // Zero here means the waiting bytes were dropped, not delivered.
  EXPECT_EQ(net.PendingOutput(), 0u);
}

TEST(NetSimpleEvents, EachObjectOfAWindowTakesOnlyItsOwnNotifications) {
  int port = 0;
  Fd listener = LoopbackSocket(4, &port);
  int refusing_port = 0;
  Fd refusing = LoopbackSocket(-1, &refusing_port);
  Window window(WindowDefinition{"net", 10, 10, false, 0});
  Recorder good(window);
  Recorder bad(window);
  for (Recorder* net : {&good, &bad}) {
    net->SUPPRESSERRORMSG = 1;
    net->Init(0);
    net->ASYNCOPENUSE = 1;
    net->ASYNCOPENTIMEOUT = 100;
  }
  good.Open("127.0.0.1", port);
  bad.Open("127.0.0.1", refusing_port);
  window.SetTimer(2);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // RunLoop serves one object, so this loop hands each event to both. One event may let both take
  // their notification; the other event then finds the queues empty.
  while (!(good.Told() && bad.Told()) && Clock::now() < deadline) {
    EventRuntime::Instance().Next(window);
    good.TakeEvent();
    bad.TakeEvent();
  }
  EXPECT_EQ(good.types, std::vector<long>{NetPacketType::AsyncOpenSuccessful});
  EXPECT_TRUE(good.errors.empty());
  EXPECT_TRUE(bad.types.empty());
  EXPECT_EQ(bad.errors.size(), 1u);
}

}  // namespace
}  // namespace kvr
