// A security services test host on loopback for the zephost32 tests and benchmark.
//
// It accepts any number of connections on 127.0.0.1 (port chosen by the system), reads
// framed requests, records them, and answers each with the next scripted Reply (or the
// default reply once the script is used up). A reply may be delayed, replaced by raw bytes,
// left out, and followed by closing or resetting the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace zeptest {

using Bytes = std::vector<unsigned char>;

// Field encoders of the wire format (big-endian, u16 length prefixes).
Bytes textField(std::string_view text);  // length = characters + 1, the text, a NUL
Bytes blobField(const Bytes& data);
Bytes rawField(std::string_view data);  // length then the bytes as they are
Bytes emptyField();
Bytes numberField(uint16_t value);
Bytes byteField(uint8_t value);
Bytes statusField(int32_t status);
Bytes bcdHeader(uint32_t length);
Bytes concat(std::initializer_list<Bytes> parts);

struct Reply {
    enum class Then { Stay, Close, Reset };

    int32_t status = 0;
    std::vector<Bytes> outputs;  // fields after the status, in order
    Bytes first = emptyField();  // the leading field the client skips
    std::optional<Bytes> raw;    // sent instead of the framed reply
    bool silent = false;         // send nothing at all
    std::chrono::milliseconds delay{0};
    Then then = Then::Stay;

    Bytes message() const;  // what is sent

    static Reply ok(std::vector<Bytes> outputs) { return withStatus(0, std::move(outputs)); }
    static Reply withStatus(int32_t status, std::vector<Bytes> outputs = {}) {
        Reply r;
        r.status = status;
        r.outputs = std::move(outputs);
        return r;
    }
    static Reply closing() {
        Reply r;
        r.silent = true;
        r.then = Then::Close;
        return r;
    }
    static Reply resetting() {
        Reply r;
        r.silent = true;
        r.then = Then::Reset;
        return r;
    }
    static Reply rawBytes(Bytes bytes, Then then = Then::Stay) {
        Reply r;
        r.raw = std::move(bytes);
        r.then = then;
        return r;
    }
};

struct ReceivedRequest {
    Bytes message;   // header and body as received
    int connection;  // 0 for the first connection accepted, and so on
};

class TestHost {
public:
    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    uint16_t port() const { return port_; }

    void push(Reply reply);        // answers the next request not yet answered
    void setDefault(Reply reply);  // answers requests once the script is used up
    void setRecording(bool on);    // the benchmark turns recording off

    std::vector<ReceivedRequest> received() const;
    int connections() const;

    void stop();

private:
    void acceptLoop();
    void serve(int fd, int connection);
    bool pause(std::chrono::milliseconds delay);

    int listener_ = -1;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::deque<Reply> script_;
    Reply default_;
    std::shared_ptr<const Bytes> defaultMessage_;
    bool recording_ = true;
    std::vector<ReceivedRequest> received_;
    std::vector<int> openSockets_;
    std::vector<std::thread> handlers_;
    int connections_ = 0;
    std::thread acceptor_;
};

}  // namespace zeptest
