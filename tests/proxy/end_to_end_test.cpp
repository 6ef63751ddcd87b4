// The proxy found by discovery carries a transfer session: a script on loopback names a real
// tinyproxy, and an HTTPS request to the bank test server passes through it.
#include "tests/proxy/proxy_test_support.h"
#include "tests/transfer-session/support/test_peers.h"
#include "transfer-common/proxy/proxy_lookup.h"
#include "transfer-common/session/http_session.h"

#include <gmock/gmock.h>

namespace {

using namespace transfer::proxy;
using ::testing::HasSubstr;

// Write callback for libcurl: appends each chunk to the std::string given as CURLOPT_WRITEDATA and
// reports all size*count bytes as taken, since returning fewer makes libcurl end the transfer with
// a write error.
size_t collect(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

class EndToEndTest : public proxytest::ScratchTest {};

TEST_F(EndToEndTest, HttpsRequestGoesThroughTheDiscoveredProxy) {
    qtest::Tinyproxy proxy(root / "tinyproxy");
    const qtest::Authority& authority = qtest::velmarAuthority();
    qtest::BankServer bank(authority, root / "bank");
    proxytest::ScriptServer scripts;
    // The script names the proxy first and DIRECT after it, so the list the lookup returns starts
    // with the tinyproxy address checked below.
    scripts.serve("/proxy.pac", scriptReturning("\"PROXY " + proxy.address() + "; DIRECT\""));
    setUserAutoConfigUrl(scripts.url("/proxy.pac"));

    std::string authUrl = bank.url("/auth");
    ProxyList list;
    std::optional<std::string> message;
    ASSERT_TRUE(GetProxyUrlEx(authUrl.c_str(), kServiceProtocol, kUploadAgent, list, message));
    ASSERT_STREQ(list.first(), proxy.address().c_str());

    // The bank's certificate is checked against the test authority's ca.pem; the setting is
    // cleared again after cleanup so later tests do not inherit it.
    transfer::session::setCaFile((authority.folder / "ca.pem").c_str());
    CURL* handle = transfer::session::createHttpHandle(transfer::session::Agent::Upload);
    ASSERT_NE(handle, nullptr);
    transfer::session::setRequestProxy(handle, list.first());
    std::string body;
    curl_easy_setopt(handle, CURLOPT_URL, authUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "token=proxied-token");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(handle);
    transfer::session::setCaFile(nullptr);

    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "OK:0\n");
    auto authentications = bank.records("auth");
    // Exactly one recorded authentication carrying the posted token: the request reached the bank
    // once.
    ASSERT_EQ(authentications.size(), 1u);
    EXPECT_EQ(authentications[0]["token"], "proxied-token");
    // For HTTPS the proxy only tunnels, so its log shows a CONNECT to the bank's loopback port;
    // that line is the proof the request went through it and not directly.
    EXPECT_THAT(proxy.log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(bank.port())));
}

}  // namespace
