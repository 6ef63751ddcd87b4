// A connected context against the loopback test host.
#pragma once

#include "zephost32.h"
#include "zephost_testhost.h"

#include <gtest/gtest.h>

#include <string>

namespace zeptest {

inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A blob's pointer by value (the member sits unaligned in the packed struct).
inline unsigned char* dataOf(const ZepBlob& blob) { return blob.data; }

// The request body (the message without its length header).
inline Bytes bodyOf(const ReceivedRequest& r) { return Bytes(r.message.begin() + 4, r.message.end()); }

// The sequence field and the default (empty) authentication field that open every body.
inline Bytes sequenceAndNoAuth(int sequence) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010d", sequence);
    return concat({textField(digits), emptyField()});
}

class HostTest : public testing::Test {
protected:
    void TearDown() override { ZepDisconnect_r(context); }

    void connect(int32_t retries = 0, int32_t exchangeTimeout = 2) {
        ASSERT_EQ(
            ZepConnect_r(&context, nullptr, host.port(), "127.0.0.1", 1, exchangeTimeout, retries, nullptr, nullptr),
            0);
    }

    TestHost host;
    ZepContext* context = nullptr;
};

}  // namespace zeptest
