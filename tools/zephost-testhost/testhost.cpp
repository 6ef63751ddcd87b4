/*
 * Runs a loopback TCP server whose messages are a four-byte BCD body length followed by the body,
 * and builds those messages field by field. The constructor binds and then starts an accept
 * thread, which starts one serving thread per connection. The reply script, the received requests
 * and the open socket list are all guarded by mutex_. Each serving thread reads a framed request,
 * records it, takes the next scripted reply or the default, and sends it. stop shuts the sockets
 * down to wake blocked calls, then joins every thread.
 */
#include "zephost_testhost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zeptest {
namespace {

// Writes the low 16 bits big-endian; higher bits are dropped.
void appendU16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// Loops because recv may return fewer bytes than asked for; an interrupted call is retried, while
// a closed peer (0) or any other error returns false.
bool receiveExactly(int fd, unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = recv(fd, data, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

bool sendAll(int fd, const Bytes& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

uint32_t decodeBcd(const unsigned char* header) {
    uint32_t value = 0;
    // Two decimal digits per byte, most significant byte first: 00 00 01 23 gives 123.
    for (int i = 0; i < 4; ++i) value = value * 100 + (header[i] >> 4) * 10 + (header[i] & 0x0F);
    return value;
}

}  // namespace

// A u16 length, the bytes and room for `extra` NUL bytes counted in the length.
Bytes lengthPrefixed(const void* data, size_t size, size_t extra) {
    // The length counts extra, and the zero-filled tail supplies the NUL bytes: textField("AB")
    // gives 00 03 'A' 'B' 00.
    Bytes out(2 + size + extra, 0);
    out[0] = static_cast<unsigned char>((size + extra) >> 8);
    out[1] = static_cast<unsigned char>(size + extra);
    if (size > 0) std::memcpy(out.data() + 2, data, size);
    return out;
}

Bytes textField(std::string_view text) { return lengthPrefixed(text.data(), text.size(), 1); }

Bytes blobField(const Bytes& data) { return lengthPrefixed(data.data(), data.size(), 0); }

Bytes rawField(std::string_view data) { return blobField(Bytes(data.begin(), data.end())); }

Bytes emptyField() { return {0, 0}; }

Bytes numberField(uint16_t value) {
    Bytes out;
    appendU16(out, 2);
    appendU16(out, value);
    return out;
}

Bytes byteField(uint8_t value) { return {0, 1, value}; }

Bytes statusField(int32_t status) {
    // The cast gives the two's complement bytes of a negative status: -1 encodes as 00 04 FF FF FF
    // FF.
    const auto s = uint32_t(status);
    return {0,
            4,
            static_cast<unsigned char>(s >> 24),
            static_cast<unsigned char>(s >> 16),
            static_cast<unsigned char>(s >> 8),
            static_cast<unsigned char>(s)};
}

Bytes bcdHeader(uint32_t length) {
    Bytes out(4);
    // Fills from the last byte, two digits per byte: 1234 gives 00 00 12 34, and only the low
    // eight decimal digits are kept.
    for (int i = 3; i >= 0; --i) {
        out[size_t(i)] = static_cast<unsigned char>((length % 10) | ((length / 10 % 10) << 4));
        length /= 100;
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Reply::message() const {
    // silent wins over raw, and the header counts only the body, not its own four bytes.
    if (silent) return {};
    if (raw) return *raw;
    Bytes body = concat({first, statusField(status)});
    for (const Bytes& o : outputs) body.insert(body.end(), o.begin(), o.end());
    Bytes out = bcdHeader(uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TestHost::TestHost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("test host: socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed address has port 0, so the system picks a free port, which getsockname reads
    // back.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(listener_);
        throw std::runtime_error("test host: cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Prepared before the accept thread starts, so serve always finds a message for the default
    // reply.
    defaultMessage_ = std::make_shared<const Bytes>(default_.message());
    acceptor_ = std::thread([this] { acceptLoop(); });
}

TestHost::~TestHost() { stop(); }

void TestHost::stop() {
    std::vector<std::thread> handlers;
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the one from the destructor, returns at once.
        if (stopping_) return;
        stopping_ = true;
        // Shutting the sockets down wakes accept and recv calls that are blocked in other threads.
        shutdown(listener_, SHUT_RDWR);
        for (int fd : openSockets_) shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    // The acceptor is joined before handlers_ is taken, so no handler can be added after the swap;
    // handlers are joined without the lock because serve takes it as it ends.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        handlers.swap(handlers_);
    }
    for (std::thread& t : handlers) t.join();
    close(listener_);
}

void TestHost::push(Reply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
}

void TestHost::setDefault(Reply reply) {
    std::lock_guard lock(mutex_);
    // Both are changed under one lock, so a serving thread never pairs a new default with an old
    // prepared message.
    defaultMessage_ = std::make_shared<const Bytes>(reply.message());
    default_ = std::move(reply);
}

void TestHost::setRecording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

std::vector<ReceivedRequest> TestHost::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int TestHost::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void TestHost::acceptLoop() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // stopping_ is checked under the lock, so a connection accepted while stop runs is closed
        // rather than registered where stop would miss it; other accept failures are retried.
        std::lock_guard lock(mutex_);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        if (stopping_) {
            close(fd);
            return;
        }
        const int on = 1;
        // Turns off Nagle batching so that small replies are sent at once.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        openSockets_.push_back(fd);
        const int connection = connections_++;
        handlers_.emplace_back([this, fd, connection] { serve(fd, connection); });
    }
}

bool TestHost::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // Wakes early when stop notifies; false means the host is stopping and the reply is dropped.
    stopped_.wait_for(lock, delay, [this] { return stopping_; });
    return !stopping_;
}

void TestHost::serve(int fd, int connection) {
    // Reused for every request; a longer announced body enlarges it, and it never shrinks.
    Bytes message(4 + 65535);  // grows for a longer announced body
    for (;;) {
        if (!receiveExactly(fd, message.data(), 4)) break;
        const uint32_t length = decodeBcd(message.data());
        if (4 + length > message.size()) message.resize(4 + length);
        if (!receiveExactly(fd, message.data() + 4, length)) break;

        std::optional<Reply> scripted;
        std::shared_ptr<const Bytes> prepared;
        {
            std::lock_guard lock(mutex_);
            if (recording_) {
                received_.push_back({Bytes(message.begin(), message.begin() + 4 + length), connection});
            }
            // All connections share one script and take from its front in order, whichever
            // connection the request arrived on.
            if (!script_.empty()) {
                scripted = std::move(script_.front());
                script_.pop_front();
            } else if (default_.delay.count() == 0 && default_.then == Reply::Then::Stay) {
                prepared = defaultMessage_;  // the benchmark's path: one prepared reply
            } else {
                // A copy, so the default stays as it is for later requests.
                scripted = default_;
            }
        }
        if (!scripted) {
            if (!sendAll(fd, *prepared)) break;
            continue;
        }
        const Reply& reply = *scripted;
        if (reply.delay.count() > 0 && !pause(reply.delay)) break;
        if (!sendAll(fd, reply.message())) break;
        if (reply.then == Reply::Then::Reset) {
            // A zero linger time makes the close below send a reset instead of a normal shutdown.
            const linger abortive{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            break;
        }
        if (reply.then == Reply::Then::Close) break;
    }
    std::lock_guard lock(mutex_);
    // The descriptor leaves openSockets_ under the lock before it is closed, so stop never shuts
    // down a number the system has already reused.
    std::erase(openSockets_, fd);
    close(fd);
}

}  // namespace zeptest
