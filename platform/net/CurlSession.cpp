/*
 * Runs HTTP transfers for one session. data() collects the whole body in memory through a sink
 * that enforces the request's byte limit, download() sends it into a DownloadFile, and dataTask()
 * hands the transfer to a CurlDataTask that reports to a delegate. The two blocking calls run the
 * transfer on the calling thread with a cancellation hook, then rethrow whatever error the
 * transfer returned. After finishTasksAndInvalidate, every entry point throws before it builds a
 * transfer, while transfers already running are left alone.
 */
#include "platform/net/CurlSession.hpp"

#include "platform/net/CurlDataTask.hpp"
#include "platform/net/CurlTransfer.hpp"
#include "platform/net/DownloadFile.hpp"
#include "platform/net/UrlError.hpp"

#include <stdexcept>
#include <string>

namespace platform::net {

namespace {

class BodyCollector final : public TransferSink {
public:
    explicit BodyCollector(std::optional<std::size_t> limit) : limit_(limit) {}

    // Keeps the head delivered last, overwriting any earlier one; data() moves it out after the
    // run.
    bool receiveResponse(const Response& head) override {
        response = head;
        return true;
    }
    void receiveData(std::span<const std::uint8_t> bytes) override {
        // Written as a subtraction, not body.size() + bytes.size(), so the sum cannot overflow.
        // The check itself keeps body.size() at or below the limit, so the subtraction never
        // wraps. With a limit of 10 and 8 bytes held, a 3-byte chunk throws (3 > 2) and a 2-byte
        // chunk fills the body to exactly 10.
        if (limit_ && bytes.size() > *limit_ - body.size()) {
            throw UrlError(UrlError::Code::dataLengthExceedsMaximum,
                           "The response body is longer than " + std::to_string(*limit_) + " bytes.");
        }
        body.insert(body.end(), bytes.begin(), bytes.end());
    }

    std::optional<Response> response;
    std::vector<std::uint8_t> body;

private:
    std::optional<std::size_t> limit_;
};

// Runs the transfer on this thread; cancelling the token cancels it.
void runCancellable(CurlTransfer& transfer, TransferSink& sink, const core::CancellationToken& token) {
    std::exception_ptr error;
    {
        // The callback object is destroyed before the error is rethrown, so its registration
        // covers the run alone.
        const core::CancellationCallback onCancel(token.stopToken(), [&transfer] { transfer.cancel(); });
        error = transfer.run(sink);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace

CurlSession::CurlSession(SessionConfiguration configuration) : configuration_(std::move(configuration)) {}

std::pair<std::vector<std::uint8_t>, Response> CurlSession::data(const Request& request,
                                                                 core::CancellationToken token) {
    ensureValid();
    CurlTransfer transfer(request, configuration_.proxies);
    // With no maximum set, limit_ is empty and receiveData accepts chunks of any length.
    BodyCollector collector(request.maximumBodyBytes);
    runCancellable(transfer, collector, token);
    return {std::move(collector.body), std::move(*collector.response)};
}

std::pair<std::filesystem::path, Response> CurlSession::download(const Request& request,
                                                                 core::CancellationToken token) {
    ensureValid();
    CurlTransfer transfer(request, configuration_.proxies);
    DownloadFile file;
    runCancellable(transfer, file, token);
    return file.keep();
}

std::shared_ptr<DataTask> CurlSession::dataTask(const Request& request, std::shared_ptr<DataDelegate> delegate) {
    ensureValid();
    // A null delegate is refused here, before any task is made.
    if (!delegate) {
        throw std::invalid_argument("A data task needs a delegate.");
    }
    return std::make_shared<CurlDataTask>(request, configuration_.proxies, std::move(delegate));
}

void CurlSession::finishTasksAndInvalidate() { invalidated_ = true; }

void CurlSession::ensureValid() const {
    if (invalidated_) {
        throw std::logic_error("The session has been invalidated; it starts no new transfers.");
    }
}

} // namespace platform::net
