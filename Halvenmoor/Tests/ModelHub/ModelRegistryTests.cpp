#include <gtest/gtest.h>

#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace halvenmoor {
namespace {

/// Starts each test with no stored base, no overrides and none of the registry's variables.
class ModelRegistryTest : public ::testing::Test {
protected:
    ModelRegistryTest() {
        environment_.unset("REGISTRY_URL").unset("MODEL_REGISTRY_URL").unset("https_proxy").unset("http_proxy");
        reset();
    }
    ~ModelRegistryTest() override { reset(); }

    static void reset() {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRepoOverrides({});
        ModelRegistry::setRevisionOverrides({});
    }

    testsupport::ScopedEnvironment environment_;
};

TEST_F(ModelRegistryTest, BaseAddressPrecedence) {
    EXPECT_EQ(ModelRegistry::baseURL(), ModelRegistry::publicEndpoint);
    environment_.set("MODEL_REGISTRY_URL", "http://mirror.test");
    EXPECT_EQ(ModelRegistry::baseURL(), "http://mirror.test");
    environment_.set("REGISTRY_URL", "http://primary.test");
    EXPECT_EQ(ModelRegistry::baseURL(), "http://primary.test");
    environment_.set("REGISTRY_URL", "");
    EXPECT_EQ(ModelRegistry::currentBaseURL(), "") << "an empty value counts as present";
    ModelRegistry::setBaseURL("http://stored.test");
    EXPECT_EQ(ModelRegistry::baseURL(), "http://stored.test");
}

TEST_F(ModelRegistryTest, AddressesAreBuiltFromTheBaseAndResolvedRepository) {
    environment_.set("REGISTRY_URL", "http://127.0.0.1:8080");
    EXPECT_EQ(
        ModelRegistry::resolveModel("Dravenholt/parakeet-tdt-0.6b-v3-coreml", "Encoder.mlmodelc/model.onnx", "main"),
        "http://127.0.0.1:8080/Dravenholt/parakeet-tdt-0.6b-v3-coreml/resolve/main/Encoder.mlmodelc/model.onnx");
    EXPECT_EQ(ModelRegistry::apiModels("Dravenholt/ls-eend-coreml", "tree/main/optimized/ami"),
              "http://127.0.0.1:8080/api/models/Dravenholt/ls-eend-coreml/tree/main/optimized/ami");
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("owner/set", "v1"),
              "http://127.0.0.1:8080/datasets/owner/set/resolve/v1");

    ModelRegistry::setRepoOverrides({{"owner/set", "other/set"}, {"Dravenholt", "Mirror"}});
    EXPECT_EQ(ModelRegistry::apiDatasets("owner/set", "tree/main"),
              "http://127.0.0.1:8080/api/datasets/owner/set/tree/main")
        << "datasets take no overrides";
    EXPECT_EQ(ModelRegistry::resolveDataset("owner/set", "a.json", "main"),
              "http://127.0.0.1:8080/datasets/owner/set/resolve/main/a.json");
    EXPECT_EQ(ModelRegistry::resolveModel("Dravenholt/kokoro-82m-coreml/ANE", "vocab.json", "main"),
              "http://127.0.0.1:8080/Mirror/kokoro-82m-coreml/ANE/resolve/main/vocab.json");

    ModelRegistry::setBaseURL("http://127.0.0.1:8080/");
    EXPECT_EQ(ModelRegistry::apiModels("a/b", "tree/main"), "http://127.0.0.1:8080//api/models/a/b/tree/main");
}

TEST_F(ModelRegistryTest, OverridesMatchWholeLeadingPartsLongestFirst) {
    ModelRegistry::setRepoOverrides({{"Dravenholt", "Owner2"}, {"Dravenholt/kokoro-82m-coreml", "Owner3/kokoro"}});
    ModelRegistry::setRevisionOverrides(
        {{"Dravenholt", "pinned-owner"}, {"Dravenholt/parakeet-tdt-0.6b-v3-coreml", "pinned-repo"}});
    const struct {
        const char* id;
        const char* repo;
        const char* revision;
    } cases[] = {
        {"Dravenholt/kokoro-82m-coreml/ANE", "Owner3/kokoro/ANE", "pinned-owner"},
        {"Dravenholt/kokoro-82m-coreml", "Owner3/kokoro", "pinned-owner"},
        {"Dravenholt/parakeet-tdt-0.6b-v3-coreml", "Owner2/parakeet-tdt-0.6b-v3-coreml", "pinned-repo"},
        {"Dravenholt/kokoro", "Owner2/kokoro", "pinned-owner"},
        {"Dravenholtx/model", "Dravenholtx/model", "default"},
        {"Other/Dravenholt/model", "Other/Dravenholt/model", "default"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(ModelRegistry::resolvedRepo(item.id), item.repo) << item.id;
        EXPECT_EQ(ModelRegistry::resolvedRevision(item.id, "default"), item.revision) << item.id;
    }
}

TEST_F(ModelRegistryTest, UnparseableAddressesThrowWithTheComposedText) {
    const struct {
        const char* base;
        const char* path;
    } cases[] = {
        {"not a url", "file"},
        {"localhost:8080", "file"},
        {"http://", "file"},
        {"http://host:99999", "file"},
        {"http://host", "a file with spaces"},
        {"http://host", "bad%zzescape"},
        {"http://host", "\xc3\xa9"},
    };
    for (const auto& item : cases) {
        ModelRegistry::setBaseURL(item.base);
        const std::string expected = std::string(item.base) + "/api/models/a/b/" + item.path;
        try {
            ModelRegistry::apiModels("a/b", item.path);
            ADD_FAILURE() << "no error for " << expected;
        } catch (const ModelRegistry::Error& error) {
            EXPECT_EQ(error.kind(), ModelRegistry::Error::Kind::invalidURL);
            EXPECT_EQ(error.text(), expected);
            EXPECT_EQ(std::string(error.what()), "Invalid URL construction: " + expected);
        }
    }
}

TEST_F(ModelRegistryTest, ProxiesFromTheEnvironment) {
    using ModelRegistry::ProxyEntry;
    const struct {
        std::optional<std::string> https;
        std::optional<std::string> http;
        std::optional<ProxyEntry> expectedHttps;
        std::optional<ProxyEntry> expectedHttp;
        std::vector<std::string> log;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"http://proxy.test:3128",
         "http://plain.test:8080",
         ProxyEntry{true, "proxy.test", 3128},
         ProxyEntry{true, "plain.test", 8080},
         {"Configured HTTPS proxy: proxy.test:3128", "Configured HTTP proxy: plain.test:8080"}},
        {"http://proxy.test",
         "http://plain.test:8080",
         std::nullopt,
         ProxyEntry{true, "plain.test", 8080},
         {"Invalid HTTPS proxy URL: http://proxy.test", "Configured HTTP proxy: plain.test:8080"}},
        {"proxy.test:3128",
         "::garbage::",
         std::nullopt,
         std::nullopt,
         {"Invalid HTTPS proxy URL: proxy.test:3128", "Invalid HTTP proxy URL: ::garbage::"}},
        // Credentials are not shown in the log, whether the value is usable or not.
        {"http://user:secret@proxy.test:3128",
         "http://user:secret@plain.test",
         ProxyEntry{true, "proxy.test", 3128},
         std::nullopt,
         {"Configured HTTPS proxy: proxy.test:3128", "Invalid HTTP proxy URL: http://***@plain.test"}},
        {"socks5://[::1]:1080",
         std::nullopt,
         ProxyEntry{true, "::1", 1080},
         std::nullopt,
         {"Configured HTTPS proxy: [::1]:1080"}},
    };
    for (const auto& item : cases) {
        testsupport::ScopedEnvironment environment;
        item.https ? environment.set("https_proxy", *item.https) : environment.unset("https_proxy");
        item.http ? environment.set("http_proxy", *item.http) : environment.unset("http_proxy");
        testing::LogCapture capture;
        const auto configuration = ModelRegistry::proxyConfiguration();
        if (!item.expectedHttps && !item.expectedHttp) {
            EXPECT_EQ(configuration, std::nullopt);
        } else {
            ASSERT_TRUE(configuration.has_value());
            EXPECT_EQ(configuration->https, item.expectedHttps);
            EXPECT_EQ(configuration->http, item.expectedHttp);
        }
        EXPECT_EQ(capture.messages("ModelRegistry"), item.log);
    }
}

} // namespace
} // namespace halvenmoor
