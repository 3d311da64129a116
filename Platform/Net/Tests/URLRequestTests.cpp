#include "Platform/Net/URLRequest.hpp"

#include <gtest/gtest.h>

namespace {

using platform::URLComponents;

TEST(URLComponentsTest, TakesAbsoluteURLsApartAndRefusesOthers) {
    struct Case {
        const char* text;
        bool valid;
        const char* scheme;
        const char* host;
        int effectivePort;
        const char* path;
    };
    const Case cases[] = {
        {"https://Huggingface.CO/api/models/a/b?x=1#frag", true, "https", "huggingface.co", 443, "/api/models/a/b"},
        {"http://127.0.0.1:8080", true, "http", "127.0.0.1", 8080, "/"},
        {"http://user:pw@host:81/p", true, "http", "host", 81, "/p"},
        {"http://[::1]:9/x", true, "http", "::1", 9, "/x"},
        {"relative/path", false, "", "", 0, ""},
        {"http:///nohost", false, "", "", 0, ""},
        {"http://host:99999/", false, "", "", 0, ""},
        {"http://host/with space", false, "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = URLComponents::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid);
        if (!parsed) continue;
        EXPECT_EQ(parsed->scheme, c.scheme);
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->effectivePort(), c.effectivePort);
        EXPECT_EQ(parsed->path, c.path);
    }
}

TEST(URLComponentsTest, OriginsCompareSchemeHostAndEffectivePort) {
    EXPECT_TRUE(platform::sameOrigin("https://hub.example/a", "https://HUB.example:443/b"));
    EXPECT_FALSE(platform::sameOrigin("https://hub.example/a", "http://hub.example/a"));
    EXPECT_FALSE(platform::sameOrigin("http://127.0.0.1:80/a", "http://127.0.0.1:81/a"));
    EXPECT_FALSE(platform::sameOrigin("https://hub.example/a", "https://cdn.hub.example/a"));
    EXPECT_FALSE(platform::sameOrigin("not a url", "not a url"));

    EXPECT_TRUE(platform::isLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(platform::isLoopbackHost("127.3.2.1"));
    EXPECT_TRUE(platform::isLoopbackHost("LOCALHOST"));
    EXPECT_TRUE(platform::isLoopbackHost("::1"));
    EXPECT_FALSE(platform::isLoopbackHost("127.0.0.1.evil.example"));
    EXPECT_FALSE(platform::isLoopbackHost("10.0.0.1"));
}

TEST(URLRequestTest, HeadersReplaceWithoutRegardToCaseAndPathsEncode) {
    platform::URLRequest request("http://h/x");
    request.setValue("a", "Range");
    request.setValue("b", "range");
    EXPECT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(request.value("RANGE"), "b");
    request.removeValue("Range");
    EXPECT_FALSE(request.value("Range"));

    EXPECT_EQ(platform::percentEncodePath("dir/a b%.mlmodelc/ü"), "dir/a%20b%25.mlmodelc/%C3%BC");

    platform::HTTPURLResponse response;
    EXPECT_EQ(response.expectedContentLength(), -1);
    response.headers = {{"content-length", "42"}};
    EXPECT_EQ(response.expectedContentLength(), 42);
}

} // namespace
