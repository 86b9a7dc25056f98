#include "QuorlAudio/models/ModelRegistry.hpp"
#include "tests/support/RecordingLogSink.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

using platform::net::Proxy;
using platform::net::ProxySettings;
using platform::sys::LogType;
using testsupport::RecordingLogSink;
using testsupport::ScopedEnvironment;

constexpr const char* publicHub = "https://huggingface.co";

struct BaseCase {
    std::optional<std::string> registryURL;
    std::optional<std::string> modelRegistryURL;
    std::string expectedBase;
    std::string expectedFileURL;
};

TEST(ModelRegistry, BaseURLComesFromTheFirstVariableSetElseThePublicHub) {
    const std::vector<BaseCase> cases = {
        {std::nullopt, std::nullopt, publicHub, std::string(publicHub) + "/ZirazEvavirivi/x/resolve/main/a/b.json"},
        {std::nullopt, "http://mirror.test", "http://mirror.test",
         "http://mirror.test/ZirazEvavirivi/x/resolve/main/a/b.json"},
        {"http://first.test", "http://mirror.test", "http://first.test",
         "http://first.test/ZirazEvavirivi/x/resolve/main/a/b.json"},
        // An empty value counts as unset: it would give relative URLs that no request can be sent to.
        {"", "http://mirror.test", "http://mirror.test", "http://mirror.test/ZirazEvavirivi/x/resolve/main/a/b.json"},
        {"", "", publicHub, std::string(publicHub) + "/ZirazEvavirivi/x/resolve/main/a/b.json"},
        // A trailing slash is not normalised.
        {"http://slash.test/", std::nullopt, "http://slash.test/",
         "http://slash.test//ZirazEvavirivi/x/resolve/main/a/b.json"},
    };
    for (const auto& [registryURL, modelRegistryURL, expectedBase, expectedFileURL] : cases) {
        ScopedEnvironment environment;
        environment.set("REGISTRY_URL", registryURL).set("MODEL_REGISTRY_URL", modelRegistryURL);
        EXPECT_EQ(ModelRegistry::baseURL(), expectedBase);
        EXPECT_EQ(ModelRegistry::resolveModel("ZirazEvavirivi/x", "a/b.json").absoluteString(), expectedFileURL);
    }
}

TEST(ModelRegistry, BuildsEveryHubAddressFromTheBase) {
    ScopedEnvironment environment;
    environment.set("REGISTRY_URL", "http://hub.test:8080");
    EXPECT_EQ(ModelRegistry::apiModels("o/r", "tree/main").absoluteString(),
              "http://hub.test:8080/api/models/o/r/tree/main");
    EXPECT_EQ(ModelRegistry::apiDatasets("o/r", "tree/main/x").absoluteString(),
              "http://hub.test:8080/api/datasets/o/r/tree/main/x");
    EXPECT_EQ(ModelRegistry::resolveModel("o/r", "f%20g").absoluteString(),
              "http://hub.test:8080/o/r/resolve/main/f%20g");
    EXPECT_EQ(ModelRegistry::resolveDataset("o/r", "f").absoluteString(),
              "http://hub.test:8080/datasets/o/r/resolve/main/f");
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("o/r"), "http://hub.test:8080/datasets/o/r/resolve/main");
}

TEST(ModelRegistry, RefusesTextTheURLParserRefusesWithTheComposedString) {
    ScopedEnvironment environment;
    environment.set("REGISTRY_URL", "http://hub.test");
    try {
        ModelRegistry::resolveModel("o/r", "a b.json");
        FAIL() << "expected an invalid URL";
    } catch (const ModelRegistry::Error& error) {
        EXPECT_EQ(error.kind(), ModelRegistry::Error::Kind::invalidURL);
        EXPECT_EQ(error.url(), "http://hub.test/o/r/resolve/main/a b.json");
        EXPECT_STREQ(error.what(), "Invalid URL construction: http://hub.test/o/r/resolve/main/a b.json");
    }
}

// Setting the base URL cannot be undone, so it runs in a child process.
TEST(ModelRegistryDeathTest, BaseURLSetInCodeWinsOverTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("REGISTRY_URL", "http://first.test", 1);
            setenv("MODEL_REGISTRY_URL", "http://mirror.test", 1);
            ModelRegistry::setBaseURL("http://code.test");
            const bool wins = ModelRegistry::baseURL() == "http://code.test" &&
                              ModelRegistry::apiModels("o/r", "tree/main").absoluteString() ==
                                  "http://code.test/api/models/o/r/tree/main";
            std::exit(wins ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

struct ProxyCase {
    std::optional<std::string> httpsProxy;
    std::optional<std::string> httpProxy;
    std::optional<ProxySettings> expected;
    std::vector<std::pair<LogType, std::string>> log;
};

TEST(ModelRegistry, ProxySettingsComeFromTheTwoLowerCaseVariables) {
    const std::vector<ProxyCase> cases = {
        {std::nullopt, std::nullopt, std::nullopt, {}},
        {"http://proxy.test:8080",
         std::nullopt,
         ProxySettings{.https = Proxy{.host = "proxy.test", .port = 8080}, .http = std::nullopt},
         {{LogType::info, "Configured HTTPS proxy: proxy.test:8080"}}},
        {"http://proxy.test",
         std::nullopt,
         std::nullopt,
         {{LogType::error, "Invalid HTTPS proxy URL: http://proxy.test"}}},
        // Scheme, user and path are ignored; each kind keeps its own entry.
        {"socks5://user:secret@secure.test:3128/path",
         "http://plain.test:3129",
         ProxySettings{.https = Proxy{.host = "secure.test", .port = 3128},
                       .http = Proxy{.host = "plain.test", .port = 3129}},
         {{LogType::info, "Configured HTTPS proxy: secure.test:3128"},
          {LogType::info, "Configured HTTP proxy: plain.test:3129"}}},
        {"not a url",
         "http://plain.test:80",
         ProxySettings{.https = std::nullopt, .http = Proxy{.host = "plain.test", .port = 80}},
         {{LogType::error, "Invalid HTTPS proxy URL: not a url"},
          {LogType::info, "Configured HTTP proxy: plain.test:80"}}},
    };
    for (const auto& [httpsProxy, httpProxy, expected, log] : cases) {
        ScopedEnvironment environment;
        environment.set("https_proxy", httpsProxy).set("http_proxy", httpProxy);
        environment.set("HTTPS_PROXY", "http://ignored.test:1").set("ALL_PROXY", "http://ignored.test:2");
        RecordingLogSink sink;
        EXPECT_EQ(ModelRegistry::configureProxySettings(), expected);
        std::vector<std::pair<LogType, std::string>> logged;
        for (const auto& record : sink.records()) {
            EXPECT_EQ(record.category, "ModelRegistry");
            logged.emplace_back(record.type, record.message);
        }
        EXPECT_EQ(logged, log);
    }
}

} // namespace
} // namespace quorl
