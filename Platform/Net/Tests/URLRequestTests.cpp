#include "Platform/Net/URLRequest.hpp"
#include "Platform/Net/URLReference.hpp"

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

// The strict form, for addresses a person typed (registry, proxies): only the characters URLs
// allow, in their places. The lenient form takes what the network layer is handed.
TEST(URLComponentsTest, TheStrictFormRefusesCharactersURLsDoNotAllow) {
    const struct {
        const char* text;
        bool lenient;
        bool strict;
    } cases[] = {
        {"https://hub.example/a/b%20c?x=1#top", true, true},
        {"http://user:pass@proxy.test:3128", true, true},
        {"http://[::1]:3128", true, true},
        {"http://proxy.test:", true, true}, // an empty port is no port
        {"http://hub.example/a|b", true, false},
        {"http://hub.example/%zz", true, false},
        {"http://hub.example/%4", true, false},
        {"http://hu^b.example/", true, false},
        {"http://[::1g]:80/", true, false},
        {"http://us\"er@hub.example/", true, false},
        {"http://[]:80/", false, false},
        {"http://hub.example:+80/", false, false},
        {"http://hub.example:-1/", false, false},
        {"http://hub.example:000080/", false, false},
        {"http://hub.example:65536/", false, false},
        {"hub.example:3128", false, false},
        {"::garbage::", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(URLComponents::parse(c.text).has_value(), c.lenient);
        EXPECT_EQ(URLComponents::parse(c.text, platform::URLSyntax::strict).has_value(), c.strict);
    }
    const auto proxy = URLComponents::parse("socks5://[::1]:1080", platform::URLSyntax::strict);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->host, "::1");
    EXPECT_EQ(proxy->port, 1080);
    EXPECT_EQ(URLComponents::parse("http://proxy.test:", platform::URLSyntax::strict)->port, std::nullopt);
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

namespace {

TEST(URLReference, RelativeReferencesTakeTheMissingPartsOfTheBase) {
    const std::string base = "https://hub.example:8443/api/models/org/repo/tree/main?cursor=1#top";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://cdn.example/x?y", "https://cdn.example/x?y"},
        {"//mirror.example/p", "https://mirror.example/p"},
        {"/api/models/org/repo/tree/main?cursor=2", "https://hub.example:8443/api/models/org/repo/tree/main?cursor=2"},
        {"?cursor=2", "https://hub.example:8443/api/models/org/repo/tree/main?cursor=2"},
        {"main?cursor=3", "https://hub.example:8443/api/models/org/repo/tree/main?cursor=3"},
        {"../blob/x", "https://hub.example:8443/api/models/org/repo/blob/x"},
        {"./a/./b/../c/", "https://hub.example:8443/api/models/org/repo/tree/a/c/"},
        {"../../../../../../../x", "https://hub.example:8443/x"},
        {"page2#part", "https://hub.example:8443/api/models/org/repo/tree/page2"},
        {"not a url", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(platform::resolveURLReference(base, reference), expected) << reference;
    EXPECT_EQ(platform::resolveURLReference("http://[::1]:3128", "next"), "http://[::1]:3128/next");
    EXPECT_FALSE(platform::resolveURLReference("", "/page2")) << "a relative reference needs a base";
    EXPECT_EQ(platform::resolveURLReference("", "https://h/p"), "https://h/p");
}

} // namespace
