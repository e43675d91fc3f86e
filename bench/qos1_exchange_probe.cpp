// What a QoS 1 reading costs the kernel with no program around it: every
// interval, the spool's append of a line (with --spool), a PUBLISH at QoS 1
// to a broker on loopback, the one-byte write libmosquitto makes to its own
// socket pair at every publish, the wake for the PUBACK and libmosquitto's
// three reads of it; with --wake-only, only the wake each interval (the
// poll's own, which a poller has anyway). The publishing bench runs both
// beside the pollers: their difference is the exchange's floor per reading.
//
// Usage: qos1_exchange_probe PORT COUNT [--spool FILE] [--wake-only]
//                            [--interval-us N]
// Prints "exchanges N" and "cpu_per_exchange MS ms" over COUNT exchanges
// after a warm-up of kWarmUp.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kWarmUp = 60;
// A state message's size: the topic and the JSON of a reply with its health.
constexpr std::string_view kTopic = "bench/probe/1/state";
constexpr std::size_t kPayload = 340;
constexpr std::size_t kSpoolLine = 380;

long long cpuNs()
{
    std::ifstream stat("/proc/self/schedstat");
    long long ns = 0;
    stat >> ns;
    return ns;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

// CONNECT, clean session, keep-alive 30 s; true once CONNACK came.
bool connectBroker(int fd)
{
    const std::string id = "qos1probe" + std::to_string(::getpid());
    std::vector<unsigned char> packet{0x10, static_cast<unsigned char>(12 + id.size()), 0, 4, 'M', 'Q', 'T', 'T', 4, 2,
                                      0,    30,                                        0, static_cast<unsigned char>(id.size())};
    packet.insert(packet.end(), id.begin(), id.end());
    std::array<unsigned char, 4> connack{};
    return writeAll(fd, packet.data(), packet.size()) && ::read(fd, connack.data(), connack.size()) == 4 &&
           connack[0] == 0x20 && connack[3] == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: qos1_exchange_probe PORT COUNT [--spool FILE] [--wake-only] [--interval-us N]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    std::string spool;
    bool wakeOnly = false;
    long intervalUs = 16667;  // three readings every 50 ms
    for (int i = 3; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--spool" && i + 1 < argc)
            spool = argv[++i];
        else if (option == "--wake-only")
            wakeOnly = true;
        else if (option == "--interval-us" && i + 1 < argc)
            intervalUs = std::atol(argv[++i]);
    }
    const int broker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !connectBroker(broker)) {
        std::perror("cannot reach the broker");
        return 1;
    }
    ::fcntl(broker, F_SETFL, O_NONBLOCK);
    // libmosquitto's socket pair: nobody reads it, so it is full and each
    // write fails at once, as in a poller that never calls mosquitto_loop.
    std::array<int, 2> pair{};
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data());
    ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
    const unsigned char zero = 0;
    while (::write(pair[1], &zero, 1) == 1) {
    }
    const int spoolFd = spool.empty() ? -1 : ::open(spool.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

    std::vector<unsigned char> publish{0x32};
    const std::size_t remaining = 2 + kTopic.size() + 2 + kPayload;
    publish.push_back(static_cast<unsigned char>((remaining & 127) | 128));
    publish.push_back(static_cast<unsigned char>(remaining >> 7));
    publish.push_back(0);
    publish.push_back(static_cast<unsigned char>(kTopic.size()));
    publish.insert(publish.end(), kTopic.begin(), kTopic.end());
    const std::size_t midAt = publish.size();
    publish.resize(publish.size() + 2 + kPayload, 'x');
    const std::vector<unsigned char> line(kSpoolLine, 'y');

    auto next = std::chrono::steady_clock::now();
    long long start = 0;
    for (int i = 0; i < kWarmUp + count; ++i) {
        if (i == kWarmUp)
            start = cpuNs();
        next += std::chrono::microseconds(intervalUs);
        std::this_thread::sleep_until(next);
        if (wakeOnly)
            continue;
        if (spoolFd >= 0 && !writeAll(spoolFd, line.data(), line.size()))
            return 1;
        const int mid = i % 65535 + 1;
        publish[midAt] = static_cast<unsigned char>(mid >> 8);
        publish[midAt + 1] = static_cast<unsigned char>(mid & 255);
        if (!writeAll(broker, publish.data(), publish.size()))
            return 1;
        static_cast<void>(::write(pair[1], &zero, 1));
        pollfd readable{broker, POLLIN, 0};
        ::ppoll(&readable, 1, nullptr, nullptr);
        // As libmosquitto reads a PUBACK: type, remaining length, message id.
        std::array<unsigned char, 2> puback{};
        if (::read(broker, puback.data(), 1) != 1 || ::read(broker, puback.data(), 1) != 1 ||
            ::read(broker, puback.data(), 2) != 2)
            return 1;
    }
    std::printf("exchanges %d\ncpu_per_exchange %.4f ms\n", count, static_cast<double>(cpuNs() - start) / 1e6 / count);
    return 0;
}
