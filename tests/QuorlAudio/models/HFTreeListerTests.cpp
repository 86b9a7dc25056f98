/*
 * Exercises HFTreeLister::listTree, which walks a Hugging Face model repository's tree API folder
 * by folder and follows each page's Link header. It returns RemoteFile entries with paths, sizes
 * and content hashes. The fixture fills a loopback hub with five files at two entries per page,
 * and lists through a fetcher built from the test session and offline flag, with a sleeper that
 * records retry waits. Tests inject answers, redirects and faults by path or request number. They
 * then check the files returned, the targets and headers the hub saw, log records, and each
 * DownloadError's kind and text.
 */
#include "HubTest.hpp"
#include "QuorlAudio/models/DownloadError.hpp"
#include "QuorlAudio/models/HFTreeLister.hpp"
#include "QuorlAudio/models/RetryPolicy.hpp"
#include "platform/core/CancellationToken.hpp"
#include "platform/core/Task.hpp"
#include "platform/net/UrlError.hpp"
#include "tests/support/RecordingLogSink.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quorl {
namespace {

using testsupport::LoopbackHub;

// Include rule that accepts every file and folder, so the listing descends everywhere.
bool everything(const std::string&, bool) { return true; }

class HFTreeListerTest : public testing::HubTest {
protected:
    // The expected sizes below are the byte lengths of these contents. Two entries per page splits
    // the root's four entries, two folders and two files, over two pages.
    HFTreeListerTest() {
        hub.putFile(repo, "Decoder.mlmodelc/coremldata.bin", "dec");
        hub.putFile(repo, "Encoder.mlmodelc/coremldata.bin", "encoder");
        hub.putFile(repo, "Encoder.mlmodelc/weights/weight.bin", "weights!");
        hub.putFile(repo, "a.json", "{}");
        hub.putFile(repo, "z.txt", "zz");
        hub.setPageSize(2);
    }

    // Lists from startingAt, where an empty string means the repository root, through the
    // fixture's session, offline flag and sleeper.
    std::vector<RemoteFile> list(const std::string& startingAt = "",
                                 const HFTreeLister::IncludeRule& include = everything) {
        return HFTreeLister::listTree(repo, startingAt, include, HFTreeLister::fetch(session, offline), sleeper);
    }

    // The listing's error; fails the test when the listing succeeds.
    std::optional<DownloadError> listingError(const std::string& startingAt = "") {
        try {
            list(startingAt);
        } catch (const DownloadError& error) {
            return error;
        }
        ADD_FAILURE() << "expected the listing to fail";
        return std::nullopt;
    }

    // Targets of every request the hub has seen, in order, query strings included.
    std::vector<std::string> targets() const {
        std::vector<std::string> sent;
        for (const auto& request : hub.requests()) {
            sent.push_back(request.target);
        }
        return sent;
    }

    // A full listing in walk order: the files of both folders, reached from the root's first page,
    // then the two files on its second page.
    const std::vector<RemoteFile> allFiles = {
        {.path = "Decoder.mlmodelc/coremldata.bin", .size = 3},
        {.path = "Encoder.mlmodelc/coremldata.bin", .size = 7},
        {.path = "Encoder.mlmodelc/weights/weight.bin", .size = 8},
        {.path = "a.json", .size = 2},
        {.path = "z.txt", .size = 2},
    };
};

TEST_F(HFTreeListerTest, ListsTheRepositoryDepthFirstPageByPageFollowingAbsoluteOrRelativeLinks) {
    for (const bool relative : {false, true}) {
        hub.setRelativeLinks(relative);
        // before lets the second pass check only the requests it made.
        const auto before = hub.requests().size();
        // The root's first page holds the two folders. Each is listed, Encoder.mlmodelc with its
        // weights sub-folder, before the root's second page at cursor=2, so a folder is finished
        // before its parent's next page is fetched.
        EXPECT_EQ(list(), allFiles);
        const auto sent = targets();
        EXPECT_EQ(std::vector(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()),
                  (std::vector<std::string>{
                      "/api/models/ZirazEvavirivi/demo/tree/main",
                      "/api/models/ZirazEvavirivi/demo/tree/main/Decoder.mlmodelc",
                      "/api/models/ZirazEvavirivi/demo/tree/main/Encoder.mlmodelc",
                      "/api/models/ZirazEvavirivi/demo/tree/main/Encoder.mlmodelc/weights",
                      "/api/models/ZirazEvavirivi/demo/tree/main?cursor=2",
                  }))
            << (relative ? "relative links" : "absolute links");
    }
}

TEST_F(HFTreeListerTest, ListsOneFolderAndAsksTheRuleAboutEveryEntryItSees) {
    std::vector<std::pair<std::string, bool>> asked;
    // The rule gets each entry's full path and whether it is a folder. Refusing the weights folder
    // leaves it out and keeps it from being fetched, so the only request is for Encoder.mlmodelc
    // itself.
    const auto files = list("Encoder.mlmodelc", [&](const std::string& path, bool isDirectory) {
        asked.emplace_back(path, isDirectory);
        return path != "Encoder.mlmodelc/weights";
    });
    EXPECT_EQ(files, (std::vector<RemoteFile>{{.path = "Encoder.mlmodelc/coremldata.bin", .size = 7}}));
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, bool>>{{"Encoder.mlmodelc/coremldata.bin", false},
                                                                {"Encoder.mlmodelc/weights", true}}));
    EXPECT_EQ(targets(), (std::vector<std::string>{"/api/models/ZirazEvavirivi/demo/tree/main/Encoder.mlmodelc"}));
}

TEST_F(HFTreeListerTest, ReadsOnlyWellFormedEntriesAndGivesSizesWithoutAnExactIntegerMinusOne) {
    const std::string page = R"([
        {"type": "file", "path": "string-size", "size": "12"},
        {"type": "file", "path": "fraction", "size": 12.5},
        {"type": "file", "path": "no-size"},
        {"type": "file", "path": "whole-float", "size": 12.0},
        {"type": "file", "path": "flag", "size": true},
        {"type": "file", "path": "big", "size": 5000000000, "oid": "ignored"},
        {"type": "file", "path": "negative", "size": -5},
        {"type": "file", "path": "negative-float", "size": -3.0},
        {"type": "symlink", "path": "elsewhere"},
        {"type": "file"},
        {"type": 7, "path": "numeric-type"}
    ])";
    // The root's listing is answered with this hand-written page instead of the hub's own.
    hub.failPath(LoopbackHub::treePath(repo), LoopbackHub::Fault::answer(200, page));
    // Only entries of type file with a path are returned; the symlink, the entry without a path
    // and the numeric type are dropped. A size is kept only as an exact non-negative integer, so
    // 12.0 counts as 12 and 5000000000 is kept whole. Strings, fractions, booleans, negatives and
    // missing sizes become -1.
    EXPECT_EQ(list(), (std::vector<RemoteFile>{{.path = "string-size", .size = -1},
                                               {.path = "fraction", .size = -1},
                                               {.path = "no-size", .size = -1},
                                               {.path = "whole-float", .size = 12},
                                               {.path = "flag", .size = -1},
                                               {.path = "big", .size = 5000000000},
                                               {.path = "negative", .size = -1},
                                               {.path = "negative-float", .size = -1}}));
}

// A Link header that names url as the next page.
LoopbackHub::Headers linkTo(const std::string& url) { return {{"Link", "<" + url + ">; rel=\"next\""}}; }

TEST_F(HFTreeListerTest, FollowsEmptyPagesAndStopsWithAWarningWhenACursorRepeats) {
    for (const auto& [folder, named] :
         {std::pair{"Encoder.mlmodelc", "Encoder.mlmodelc"}, std::pair{"", "repo root"}}) {
        const std::string first = hub.baseURL() + LoopbackHub::treePath(repo, folder);
        const std::string second = first + "?cursor=1";
        // The two answers queued for the folder's path serve its two requests in order. The first
        // is an empty page linking on to cursor=1; the second is a page with one file that links
        // back to the first URL.
        hub.failPath(LoopbackHub::treePath(repo, folder), LoopbackHub::Fault::answer(200, "[]", linkTo(second)));
        hub.failPath(LoopbackHub::treePath(repo, folder),
                     LoopbackHub::Fault::answer(200, R"([{"type":"file","path":"x","size":1}])", linkTo(first)));
        const auto before = hub.requests().size();
        testsupport::RecordingLogSink sink;

        // The empty page does not end the listing; the repeated cursor does, after two requests. A
        // single warning under the HFTreeLister category names the folder, or "repo root", the
        // repeated URL and the page count.
        EXPECT_EQ(list(folder), (std::vector<RemoteFile>{{.path = "x", .size = 1}})) << named;

        ASSERT_EQ(sink.records().size(), 1u) << named;
        EXPECT_EQ(sink.records()[0].category, "HFTreeLister");
        EXPECT_EQ(sink.records()[0].message,
                  "Pagination cursor for " + std::string(named) + " repeats " + first + "; stopping after 2 page(s).");
        EXPECT_EQ(hub.requests().size() - before, 2u) << named;
    }
}

TEST_F(HFTreeListerTest, RemembersVisitedPagesPerFolder) {
    // Two sibling folders whose listings both continue on the same page: each folder fetches it.
    const std::string shared = hub.baseURL() + LoopbackHub::treePath(repo, "Decoder.mlmodelc");
    hub.failPath(
        LoopbackHub::treePath(repo),
        LoopbackHub::Fault::answer(200, R"([{"type":"directory","path":"A"},{"type":"directory","path":"B"}])"));
    hub.failPath(LoopbackHub::treePath(repo, "A"), LoopbackHub::Fault::answer(200, "[]", linkTo(shared)));
    hub.failPath(LoopbackHub::treePath(repo, "B"), LoopbackHub::Fault::answer(200, "[]", linkTo(shared)));
    testsupport::RecordingLogSink sink;

    // A and B each continue to the shared page, which is fetched and read once per folder, so its
    // file appears twice and nothing is logged. The set of seen pages starts afresh for each
    // folder, and the path comes from the entry itself, not from the folder that linked there.
    EXPECT_EQ(list(), (std::vector<RemoteFile>{{.path = "Decoder.mlmodelc/coremldata.bin", .size = 3},
                                               {.path = "Decoder.mlmodelc/coremldata.bin", .size = 3}}));

    EXPECT_TRUE(sink.records().empty());
    EXPECT_EQ(hub.requestsFor(LoopbackHub::treePath(repo, "Decoder.mlmodelc")).size(), 2u);
}

TEST_F(HFTreeListerTest, DescendsOnlyIntoFoldersBelowTheOneBeingListed) {
    // A broken hub whose folder lists itself and its parent must not make the listing recurse for ever.
    hub.failPath(LoopbackHub::treePath(repo, "A"),
                 LoopbackHub::Fault::answer(200, R"([{"type":"directory","path":"A"},{"type":"directory","path":""},
                                                     {"type":"directory","path":"AB"},
                                                     {"type":"file","path":"A/x","size":1}])"));
    // Only A/x counts. A itself and the root are not below A, and AB shows that sharing the text
    // prefix is not enough, so no folder is fetched beyond A.
    EXPECT_EQ(list("A"), (std::vector<RemoteFile>{{.path = "A/x", .size = 1}}));
    EXPECT_EQ(targets(), (std::vector<std::string>{"/api/models/ZirazEvavirivi/demo/tree/main/A"}));
}

TEST_F(HFTreeListerTest, SendsTheTokenToTheHubButNotToAnotherHostALinkPointsAt) {
    // HF_TOKEN supplies the bearer token sent to the hub.
    environment.set("HF_TOKEN", "secret");
    // Same port as the hub but under the name localhost, which counts as another host. The
    // followed page reaches the same loopback server without an Authorization header.
    const std::string elsewhere =
        "http://localhost:" + std::to_string(hub.port()) + LoopbackHub::treePath(repo, "Decoder.mlmodelc");
    hub.failPath(LoopbackHub::treePath(repo),
                 LoopbackHub::Fault::answer(200, "[]", {{"Link", "<" + elsewhere + ">; rel=\"next\""}}));

    EXPECT_EQ(list(), (std::vector<RemoteFile>{{.path = "Decoder.mlmodelc/coremldata.bin", .size = 3}}));

    const auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[1].header("Host"), "localhost:" + std::to_string(hub.port()));
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

TEST_F(HFTreeListerTest, FollowsARedirectToAnotherHostWithoutTheToken) {
    environment.set("HF_TOKEN", "secret");
    const std::string elsewhere =
        "http://localhost:" + std::to_string(hub.port()) + LoopbackHub::treePath(repo, "Decoder.mlmodelc");
    // The root answers with a redirect to that other host name; only the first request carries the
    // token.
    hub.failPath(LoopbackHub::treePath(repo), LoopbackHub::Fault::redirect(elsewhere));

    EXPECT_EQ(list(), (std::vector<RemoteFile>{{.path = "Decoder.mlmodelc/coremldata.bin", .size = 3}}));

    const auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer secret");
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
}

struct FailureCase {
    std::string name;
    // When set, the fault hits that request number, counting from 1; otherwise it answers the root
    // path. text is the exact what() expected.
    std::optional<std::size_t> requestNumber;
    LoopbackHub::Fault fault;
    DownloadError::Kind kind;
    std::string text;
};

TEST_F(HFTreeListerTest, EndsTheWholeListingWithTheErrorOfAnyPage) {
    const std::string htmlPage = "<!DOCTYPE html>\n<html><body><h1>Something went wrong</h1></body></html>";
    const std::string status401 = "The operation couldn\u2019t be completed. (HTTP error 401.)";
    // 429 and 503 count as rate limits, and the text names the folder unless it is the root. For
    // HTML at the root the folder name is empty, hence the double space. Any other error status
    // gives downloadFailed with generic HTTP text, whatever the body says. A JSON array of strings
    // is an invalid response.
    const std::vector<FailureCase> cases = {
        {"rate limit at the root", std::nullopt, LoopbackHub::Fault::answer(429, "{}"),
         DownloadError::Kind::rateLimited,
         "Hugging Face rate limit encountered: Rate limited while listing files (HTTP 429)"},
        // With one entry per page the requests are: root, Decoder, root's second page, Encoder, and then
        // Encoder's second page, tried four times.
        {"rate limit on a sub-folder's second page", 5, LoopbackHub::Fault::answer(503),
         DownloadError::Kind::rateLimited,
         "Hugging Face rate limit encountered: Rate limited while listing files in Encoder.mlmodelc (HTTP 503)"},
        {"markup", std::nullopt, LoopbackHub::Fault::html(200), DownloadError::Kind::htmlErrorResponse,
         "HuggingFace returned HTML instead of JSON for  (rate limit or server issue): " + htmlPage},
        // A refusal names its HTTP status, not whatever its body says.
        {"error object", std::nullopt, LoopbackHub::Fault::answer(401, R"({"error":"Invalid credentials"})"),
         DownloadError::Kind::downloadFailed,
         "Failed to download /api/models/ZirazEvavirivi/demo/tree/main: " + status401},
        {"markup with an error status", std::nullopt, LoopbackHub::Fault::html(401),
         DownloadError::Kind::downloadFailed,
         "Failed to download /api/models/ZirazEvavirivi/demo/tree/main: " + status401},
        {"array of strings", std::nullopt, LoopbackHub::Fault::answer(200, R"(["a.json"])"),
         DownloadError::Kind::invalidResponse, "Received an invalid response from Hugging Face."},
    };
    // Each case runs on a fresh hub with one entry per page, and REGISTRY_URL points the listing
    // at it. The fault is set for four requests in a row, one per attempt, so retrying cannot get
    // past it.
    for (const auto& [name, requestNumber, fault, kind, text] : cases) {
        LoopbackHub failing;
        environment.set("REGISTRY_URL", failing.baseURL());
        failing.putFile(repo, "Decoder.mlmodelc/coremldata.bin", "dec");
        failing.putFile(repo, "Encoder.mlmodelc/coremldata.bin", "encoder");
        failing.putFile(repo, "Encoder.mlmodelc/more.bin", "more");
        failing.setPageSize(1);
        if (requestNumber) {
            for (std::size_t attempt = 0; attempt < 4; ++attempt) {
                failing.failRequest(*requestNumber + attempt, fault);
            }
        } else {
            failing.failPath(LoopbackHub::treePath(repo), fault, 4);
        }
        try {
            list();
            ADD_FAILURE() << name << ": expected an error";
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), kind) << name;
            EXPECT_EQ(error.what(), text) << name;
        }
    }
}

TEST_F(HFTreeListerTest, TriesAPageAgainAfterARateLimitOrAServerErrorLikeAFile) {
    // The first try at Encoder.mlmodelc gets 429 with Retry-After 7 and waits 7 s. The second gets
    // 500 and waits the 2 s backoff. The third succeeds, and the listing is complete.
    hub.failPath(LoopbackHub::treePath(repo, "Encoder.mlmodelc"),
                 LoopbackHub::Fault::answer(429, "{}", {{"Retry-After", "7"}}));
    hub.failPath(LoopbackHub::treePath(repo, "Encoder.mlmodelc"), LoopbackHub::Fault::answer(500, "oops"));
    EXPECT_EQ(list(), allFiles);
    EXPECT_EQ(sleeper.waits(), (std::vector<double>{7.0, 2.0}));

    // Four 502 answers at the root use up every attempt, adding waits of 1, 2 and 4 s. The last
    // failure ends the listing as downloadFailed, not as a rate limit.
    hub.failPath(LoopbackHub::treePath(repo), LoopbackHub::Fault::answer(502), 4);
    const auto error = listingError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DownloadError::Kind::downloadFailed);
    EXPECT_STREQ(error->what(), "Failed to download /api/models/ZirazEvavirivi/demo/tree/main: The operation "
                                "couldn\u2019t be completed. (HTTP error 502.)");
    EXPECT_EQ(sleeper.waits(), (std::vector<double>{7.0, 2.0, 1.0, 2.0, 4.0}));
}

TEST_F(HFTreeListerTest, SendsNoTokenToAnotherPortOfTheHubsHost) {
    environment.set("HF_TOKEN", "secret");
    // A second hub on its own port: the token goes to the fixture hub only, so another port on the
    // same host gets no Authorization header.
    LoopbackHub otherPort;
    otherPort.putFile(repo, "Decoder.mlmodelc/coremldata.bin", "dec");
    const std::string elsewhere = otherPort.baseURL() + LoopbackHub::treePath(repo, "Decoder.mlmodelc");
    hub.failPath(LoopbackHub::treePath(repo),
                 LoopbackHub::Fault::answer(200, "[]", {{"Link", "<" + elsewhere + ">; rel=\"next\""}}));

    EXPECT_EQ(list(), (std::vector<RemoteFile>{{.path = "Decoder.mlmodelc/coremldata.bin", .size = 3}}));

    ASSERT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(hub.requests()[0].header("Authorization"), "Bearer secret");
    ASSERT_EQ(otherPort.requests().size(), 1u);
    EXPECT_EQ(otherPort.requests()[0].header("Authorization"), std::nullopt);
}

TEST_F(HFTreeListerTest, FailsPastTheLastPageItFollows) {
    // Every page links to another. The lister stops after exactly maxPages requests with a
    // downloadFailed naming the folder, and RetryPolicy treats that error as not retryable.
    hub.setEndlessPagination(true);
    const auto error = listingError("Decoder.mlmodelc");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DownloadError::Kind::downloadFailed);
    EXPECT_STREQ(error->what(), "Failed to download the listing of Decoder.mlmodelc: it has more than 256 pages");
    EXPECT_EQ(hub.requests().size(), std::size_t{HFTreeLister::maxPages});
    EXPECT_FALSE(RetryPolicy::isRetryable(std::make_exception_ptr(*error)));
}

TEST_F(HFTreeListerTest, RefusesAPageOrAListingLongerThanItsBoundWithoutTryingAgain) {
    // The bracketed body is maxPageBytes + 2 bytes long. The transport refuses it with
    // dataLengthExceedsMaximum after a single request, so this error is not retried.
    hub.failPath(LoopbackHub::treePath(repo),
                 LoopbackHub::Fault::answer(200, "[" + std::string(HFTreeLister::maxPageBytes, ' ') + "]"));
    try {
        list();
        ADD_FAILURE() << "expected the page to be refused";
    } catch (const platform::net::UrlError& error) {
        EXPECT_EQ(error.urlCode(), platform::net::UrlError::Code::dataLengthExceedsMaximum);
    }
    EXPECT_EQ(hub.requests().size(), 1u);

    // One file past the bound, spread over several pages.
    const auto page = [](std::size_t entries) {
        std::string body = "[";
        for (std::size_t index = 0; index < entries; ++index) {
            body.append(index == 0 ? "" : ",").append(R"({"path": "f.bin", "type": "file", "size": 1})");
        }
        return body + "]";
    };
    constexpr std::size_t pages = 4;
    std::size_t served = 0;
    // A fetcher in place of the hub. Each call serves maxEntries / 4 entries and the first serves
    // one more, so four pages total maxEntries + 1 when maxEntries divides by four. The first
    // three link on with distinct ?page= queries, so no cursor repeats.
    const HFTreeLister::Fetcher fetch = [&](const platform::net::Url& url) {
        const std::size_t entries = HFTreeLister::maxEntries / pages + (++served == 1 ? 1 : 0);
        platform::net::Response response{.url = url, .statusCode = 200, .headers = {}};
        if (served < pages) {
            response.headers.set("Link",
                                 "<" + url.absoluteString() + "?page=" + std::to_string(served) + ">; rel=\"next\"");
        }
        const std::string body = page(entries);
        return std::pair(std::vector<std::uint8_t>(body.begin(), body.end()), response);
    };
    try {
        HFTreeLister::listTree(repo, "", everything, fetch, sleeper);
        ADD_FAILURE() << "expected the listing to be refused";
    } catch (const DownloadError& error) {
        EXPECT_STREQ(
            error.what(),
            "Failed to download the listing of the repository root: it has more than 100000 files and folders");
    }
    // All four pages were fetched: the limit trips only once the last page pushes the count past
    // it.
    EXPECT_EQ(served, pages);
}

TEST_F(HFTreeListerTest, FailsOnFoldersNestedDeeperThanTheLimitWithoutExhaustingTheStack) {
    std::string path = "deep";
    for (int level = 0; level < 5000; ++level) {
        path += "/d";
    }
    hub.putFile(repo, path + "/weight.bin", "w");
    // Listing from deep fetches deep, then one folder per level for maxDepth levels below it. The
    // next folder, deep followed by maxDepth + 1 "/d" parts, is named in the error instead of
    // being fetched.
    const auto error = listingError("deep");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), DownloadError::Kind::downloadFailed);
    const std::string deepest = "deep" + [] {
        std::string levels;
        for (int level = 0; level <= HFTreeLister::maxDepth; ++level) {
            levels += "/d";
        }
        return levels;
    }();
    EXPECT_EQ(std::string(error->what()),
              "Failed to download the listing of " + deepest + ": its folders nest deeper than 64 levels");
    // "deep", then one page for each level within the limit.
    EXPECT_EQ(hub.requests().size(), std::size_t{HFTreeLister::maxDepth + 1});
}

TEST_F(HFTreeListerTest, ListsTheContentHashOfLargeFiles) {
    const std::string hash(64, 'a');
    hub.setListedSha256(repo, "Encoder.mlmodelc/weights/weight.bin", hash);
    // The 64-character value becomes the file's sha256. "not a hash" is dropped, so a.json keeps
    // the expected entry with no hash.
    hub.setListedSha256(repo, "a.json", "not a hash");
    auto expected = allFiles;
    expected[2].sha256 = hash;
    EXPECT_EQ(list(), expected);
}

TEST_F(HFTreeListerTest, PassesParserAndTransportErrorsThroughUnchanged) {
    // A body that is not JSON surfaces as nlohmann's own parse_error rather than as a
    // DownloadError.
    hub.failPath(LoopbackHub::treePath(repo), LoopbackHub::Fault::answer(200, "not json"));
    EXPECT_THROW(list(), nlohmann::json::parse_error);

    // Inside a task scope whose token is already cancelled, the listing throws something
    // RetryPolicy classes as a cancellation and not retryable; catch (...) accepts whatever type
    // that is.
    platform::core::CancellationSource source;
    source.cancel();
    const platform::core::Task::Scope cancelled(source.token());
    try {
        list();
        FAIL() << "expected the cancellation";
    } catch (...) {
        EXPECT_TRUE(RetryPolicy::isCancellation(std::current_exception()));
        EXPECT_FALSE(RetryPolicy::isRetryable(std::current_exception()));
    }
}

TEST_F(HFTreeListerTest, RefusesWhileOfflineWithoutARequest) {
    offline.set(true);
    try {
        // With offline set, the listing fails as networkDisabled, naming the tree path it would
        // have fetched, and the hub receives no request.
        list("Encoder.mlmodelc");
        FAIL() << "expected the offline refusal";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
        EXPECT_STREQ(
            error.what(),
            "QuorlAudio offline mode: listTree(/api/models/ZirazEvavirivi/demo/tree/main/Encoder.mlmodelc) blocked");
    }
    EXPECT_TRUE(hub.requests().empty());
}

} // namespace
} // namespace quorl
