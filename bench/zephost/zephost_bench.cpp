// Exchanges per second over loopback through zephost32 against the test host, next to a
// minimal socket ping-pong moving messages of the same sizes, in the same run.
#include "zephost32.h"
#include "zephost_testhost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using zeptest::Bytes;

constexpr auto kRoundTime = std::chrono::milliseconds(300);
constexpr long kMaxExchanges = 2'000'000;
constexpr int kRounds = 10;  // alternating, so both sides meet the same machine load

// Runs exchanges for one round; returns exchanges per second, or -1 after a failure.
double rate(const std::function<bool()>& exchange) {
    long count = 0;
    const auto start = Clock::now();
    auto now = start;
    while (count < kMaxExchanges && now - start < kRoundTime) {
        if (!exchange()) return -1;
        ++count;
        if ((count & 63) == 0 || count < 64) now = Clock::now();
    }
    now = Clock::now();
    return double(count) / std::chrono::duration<double>(now - start).count();
}

bool receiveExactly(int fd, unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = recv(fd, data, length, 0);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

bool sendAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

uint32_t bcd(const unsigned char* h) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v * 100 + (h[i] >> 4) * 10 + (h[i] & 15);
    return v;
}

void noDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A minimal host on loopback: reads length-prefixed requests and answers each with the same canned
// response. Both sides of a comparison talk to one of these, so the figures differ only by client.
class MinimalHost {
public:
    explicit MinimalHost(Bytes response) : response_(std::move(response)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
            std::perror("minimal host listener");
            std::exit(1);
        }
        port_ = ntohs(a.sin_port);
        server_ = std::thread([this] { serve(); });
    }
    ~MinimalHost() {
        shutdown(listener_, SHUT_RDWR);
        server_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        noDelay(fd);
        Bytes body(65536);
        unsigned char header[4];
        while (receiveExactly(fd, header, 4) && receiveExactly(fd, body.data(), bcd(header)) &&
               sendAll(fd, response_.data(), response_.size())) {}
        close(fd);
    }

    Bytes response_;
    int listener_ = -1, port_ = 0;
    std::thread server_;
};

// The baseline client: plain blocking sockets, one send per message, length-prefixed reads.
class PingPong {
public:
    PingPong(int port, Bytes request) : request_(std::move(request)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            std::perror("ping-pong connect");
            std::exit(1);
        }
        noDelay(client_);
        buffer_.resize(65536);
    }
    ~PingPong() { close(client_); }

    bool exchange() {
        unsigned char header[4];
        return sendAll(client_, request_.data(), request_.size()) && receiveExactly(client_, header, 4) &&
               receiveExactly(client_, buffer_.data(), bcd(header));
    }

private:
    Bytes request_;
    Bytes buffer_;
    int client_ = -1;
};

// Medians over the rounds; the ratio is the median of each round's own ratio, since the
// two sides of one round run back to back under the same load.
struct Figures {
    double library = 0, pingPong = 0, ratio = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Both sides of one comparison: the library call and the ping-pong of its message sizes.
Figures compare(const zeptest::Reply& reply, const std::function<int32_t(ZepContext*)>& call) {
    // The scriptable test host shows the request the call sends; the rounds then run against two
    // minimal hosts answering with the same reply.
    Bytes request;
    {
        zeptest::TestHost host;
        host.setDefault(reply);
        ZepContext* probe = nullptr;
        if (ZepConnect_r(&probe, nullptr, host.port(), "127.0.0.1", 2, 5, 0, nullptr, nullptr) != 0 ||
            call(probe) != 0) {
            std::fprintf(stderr, "cannot reach the test host\n");
            std::exit(1);
        }
        request = host.received().at(0).message;
        ZepDisconnect_r(probe);
    }
    MinimalHost libraryHost(reply.message());
    MinimalHost pingPongHost(reply.message());
    ZepContext* context = nullptr;
    if (ZepConnect_r(&context, nullptr, libraryHost.port(), "127.0.0.1", 2, 5, 0, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "cannot reach the minimal host\n");
        std::exit(1);
    }
    PingPong pingPong(pingPongHost.port(), request);

    std::vector<double> library, baseline, ratios;
    for (int round = 0; round < kRounds; ++round) {
        library.push_back(rate([&] { return call(context) == 0; }));
        baseline.push_back(rate([&] { return pingPong.exchange(); }));
        if (library.back() < 0 || baseline.back() < 0) {
            std::fprintf(stderr, "an exchange failed\n");
            std::exit(1);
        }
        ratios.push_back(library.back() / baseline.back());
    }
    std::printf("  request %zu bytes, response %zu bytes\n", request.size(), reply.message().size());
    ZepDisconnect_r(context);
    return {median(library), median(baseline), median(ratios)};
}

void report(const char* name, const Figures& f) {
    std::printf("  %-22s zephost32 %9.0f/s   ping-pong %9.0f/s   ratio %.2f\n", name, f.library, f.pingPong, f.ratio);
}

}  // namespace

int main() {
    std::printf("zephost32 exchanges over loopback (medians of %d rounds of %lld ms each side)\n", kRounds,
                static_cast<long long>(kRoundTime.count()));

    unsigned char random[8];
    const Figures small = compare(zeptest::Reply::ok({zeptest::rawField("12345678")}),
                                  [&](ZepContext* c) { return ZepRdVal_r(c, random); });
    report("ZepRdVal (small)", small);

    Bytes data(60000, 0x42);
    ZepBlob in{60000, data.data()};
    ZepBlob out{};
    const Figures large = compare(zeptest::Reply::ok({zeptest::blobField(data)}),
                                  [&](ZepContext* c) { return ZepHashNxtStr_r(c, 1, nullptr, &in, &out); });
    report("ZepHashNxtStr (60000)", large);
    ZepMemFree(&out.data);
    return 0;
}
