/*
 * Carries one request and its response over a non-blocking TCP socket held in a ZepContext, and
 * reports failures as Winsock-style numbers. connectContext reads the optional configuration port
 * and resolves the host once into context.address. It then calls reconnectContext until a
 * connection succeeds or the retry budget ends; each call first closes any socket already open.
 * exchange needs that socket: it writes the BCD body length into the request's first bytes, sends
 * the whole request, then reads a header and the body it announces into context.response, all
 * under one deadline.
 */
#include "transport.h"

#include "winsock_errors.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

namespace zephost {
namespace {

// Deadlines run on the monotonic clock, in milliseconds, so that a change of the
// wall clock neither cuts an exchange short nor stretches it.
int64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds become milliseconds and the nanoseconds are cut down to milliseconds, so 5 s
    // and 250,000,000 ns give 5250.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t deadlineAfter(int32_t seconds) { return nowMs() + int64_t(seconds) * 1000; }

// Waits until the socket is ready for writing or reading, for the time left.
int32_t waitReady(int fd, bool forWriting, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - nowMs();
        if (left <= 0) return kTimeout;
        pollfd p{fd, short(forWriting ? POLLOUT : POLLIN), 0};
        // The time left is clamped to INT_MAX because poll takes an int. After an EINTR the loop
        // measures the time left again rather than restarting the full wait.
        const int r = poll(&p, 1, int(std::min<int64_t>(left, INT_MAX)));
        if (r > 0) return 0;
        if (r == 0) return kTimeout;
        if (errno != EINTR) return socketResult(errno);
    }
}

bool wouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// The readiness wait happens when the socket says it would block: a piece that can move at
// once moves without a wait, and a deadline already passed still ends the exchange.
int32_t sendAll(int fd, const unsigned char* data, size_t length, int64_t deadline) {
    while (length > 0) {
        if (nowMs() >= deadline) return kTimeout;
        const size_t piece = std::min(length, kPieceSize);
        // More pieces to come: let the kernel send the message as one burst.
        const int more = piece < length ? MSG_MORE : 0;
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE;
        // EPIPE then comes back as 54 through socketResult.
        const ssize_t n = send(fd, data, piece, MSG_NOSIGNAL | more);
        if (n < 0) {
            if (!wouldBlock(errno)) return socketResult(errno);
            if (int32_t w = waitReady(fd, true, deadline)) return w;
            continue;
        }
        // A partial send is normal: the pointer and count advance by what the kernel took, and the
        // loop sends the rest.
        data += n;
        length -= size_t(n);
    }
    return 0;
}

// waitFirst: the data cannot be there yet (the response header right after the request).
int32_t receiveAll(int fd, unsigned char* data, size_t length, int64_t deadline, bool waitFirst) {
    while (length > 0) {
        if (waitFirst) {
            if (int32_t w = waitReady(fd, false, deadline)) return w;
            waitFirst = false;
        } else if (nowMs() >= deadline) {
            return kTimeout;
        }
        const ssize_t n = recv(fd, data, std::min(length, kPieceSize), 0);
        // A zero-byte read means the peer closed the connection before the expected count arrived.
        if (n == 0) return kClosed;
        if (n < 0) {
            if (!wouldBlock(errno)) return socketResult(errno);
            // After a would-block the next pass polls for readability first, instead of spinning
            // on recv.
            waitFirst = true;
            continue;
        }
        data += n;
        length -= size_t(n);
    }
    return 0;
}

// Only the port of the configuration file takes effect; the word before it is read and left.
int32_t readConfiguration(ZepContext& context) {
    FILE* file = std::fopen(context.configPath, "r");
    if (!file) return kConfigMissing;
    char word[80];
    int port = 0;
    // Both the word and the number must parse before the port is changed. A file that opens but
    // fails to parse still returns 0 and leaves the earlier port in place.
    if (std::fscanf(file, "%79s %d", word, &port) == 2) context.port = uint16_t(port);
    std::fclose(file);
    return 0;
}

int32_t resolveHost(ZepContext& context) {
    context.address = sockaddr_in{};
    context.address.sin_family = AF_INET;
    // A null host gives 22, which is 10022 minus 10000.
    if (!context.host) return kWsaInvalid - kWsaBase;
    // A dotted IPv4 address is taken directly, with no name lookup.
    if (inet_aton(context.host, &context.address.sin_addr)) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(context.host, nullptr, &hints, &found);
    // Resolver failures are reduced in the same way, so EAI_NONAME gives 11001 minus 10000, which
    // is 1001.
    if (r != 0) return winsockResolveError(r, errno) - kWsaBase;
    context.address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

int32_t setConnectedOptions(int fd) {
    // Linger on with a zero time makes close reset the connection rather than wait for unsent
    // data. TCP_NODELAY sends small writes at once, without batching them.
    const linger abortive{1, 0};
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        return socketResult(errno);
    }
    return 0;
}

}  // namespace

void writeBcdLength(unsigned char header[4], uint32_t length) {
    for (int i = 3; i >= 0; --i) {
        // Each byte holds two decimal digits, filled from the right. For example, 1234 gives bytes
        // 00 00 12 34, and digits beyond eight are dropped.
        header[i] = static_cast<unsigned char>((length % 10) | ((length / 10 % 10) << 4));
        length /= 100;
    }
}

bool readBcdLength(const unsigned char header[4], uint16_t& length) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned high = header[i] >> 4, low = header[i] & 0x0F;
        if (high > 9 || low > 9) return false;
        value = value * 100 + high * 10 + low;
    }
    // Eight BCD digits can reach 99,999,999, but only lengths up to 65535 are accepted. For
    // example, bytes 00 01 23 45 read as 12345.
    if (value > 0xFFFF) return false;
    length = uint16_t(value);
    return true;
}

void closeContextSocket(ZepContext& context) {
    if (context.socket >= 0) close(context.socket);
    context.socket = -1;
}

int32_t reconnectContext(ZepContext& context) {
    closeContextSocket(context);
    const int64_t deadline = deadlineAfter(context.connectTimeout);
    // The socket is non-blocking so that connect can be bounded by the deadline through poll.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return socketResult(errno);

    int32_t result = 0;
    sockaddr_in address = context.address;
    address.sin_port = htons(context.port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Refused at once gives the error minus 10000; refused after the wait, the raw error.
        if (errno == EINPROGRESS || errno == EAGAIN || errno == EINTR) {
            result = waitReady(fd, true, deadline);
        } else {
            result = socketResult(errno);
        }
    }
    if (result == 0) {
        int pending = 0;
        socklen_t size = sizeof pending;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
            result = socketResult(errno);
        } else if (pending != 0) {
            // A connect that fails after the wait reports through SO_ERROR. For example,
            // ECONNREFUSED then gives 10061, while a refusal at once gives 61.
            result = winsockError(pending);
        }
    }
    if (result == 0) result = setConnectedOptions(fd);
    if (result != 0) {
        close(fd);
        return result;
    }
    context.socket = fd;
    return 0;
}

int32_t connectContext(ZepContext& context) {
    if (context.configPath) {
        if (int32_t r = readConfiguration(context)) return r;
    }
    if (int32_t r = resolveHost(context)) return r;
    int32_t attempts = context.retries;
    for (;;) {
        const int32_t result = reconnectContext(context);
        if (result == 0) return 0;
        // A retries value of 0 or 1 allows one attempt, n above 1 allows n attempts, and a
        // negative value keeps trying until a connect succeeds.
        if (attempts == 0 || (attempts > 0 && --attempts == 0)) return result;
    }
}

int32_t exchange(ZepContext& context) {
    if (context.socket < 0) return kWsaNotSocket - kWsaBase;
    const int64_t deadline = deadlineAfter(context.exchangeTimeout);
    // The request is never shorter than its header, so an empty body is sent with length 0.
    if (context.requestLength < kHeaderSize) context.requestLength = kHeaderSize;
    // The length in the header counts only the body, not the header itself.
    writeBcdLength(context.request, uint32_t(context.requestLength - kHeaderSize));
    if (int32_t r = sendAll(context.socket, context.request, context.requestLength, deadline)) return r;

    unsigned char header[kHeaderSize];
    if (int32_t r = receiveAll(context.socket, header, sizeof header, deadline, true)) return r;
    uint16_t length = 0;
    if (!readBcdLength(header, length)) return kProtocol;
    if (int32_t r = receiveAll(context.socket, context.response, length, deadline, false)) return r;
    context.responseLength = length;
    // The cursor is reset so that decoding starts at the beginning of the new body.
    context.cursor = 0;
    return 0;
}

}  // namespace zephost
