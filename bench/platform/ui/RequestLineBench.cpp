#include "platform/ui/BridgeRequest.hpp"
#include "platform/ui/BridgeRequestDocument.hpp"
#include "platform/ui/BridgeRequestError.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using platform::ui::BridgeRequest;
using platform::ui::BridgeRequestDocument;
using platform::ui::BridgeRequestError;

// A request whose arguments are a list of `count` zeros: two bytes of line and one JSON value each.
std::string lineOfZeros(std::int64_t count) {
    std::string line = R"({"id":1,"channel":"c","method":"m","arguments":[)";
    for (std::int64_t index = 0; index < count; ++index) {
        line += index == 0 ? "0" : ",0";
    }
    line += "]}";
    return line;
}

// A request thread parses each line and converts its arguments to channel values: the cost of a line the
// bridge accepts, up to the most values it takes.
void BM_ParseAcceptedRequestLine(benchmark::State& state) {
    const auto line = lineOfZeros(state.range(0));
    for (auto _ : state) {
        auto request = BridgeRequest::parse(BridgeRequestDocument::parse(line));
        benchmark::DoNotOptimize(request);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ParseAcceptedRequestLine)->Arg(1000)->Arg(262'000)->Unit(benchmark::kMillisecond);

// A line just under the longest the bridge accepts, of far more values than it takes: what one such line holds
// a request thread for before it is refused.
void BM_ParseRefusedRequestLine(benchmark::State& state) {
    const auto line = lineOfZeros(state.range(0));
    for (auto _ : state) {
        try {
            auto request = BridgeRequest::parse(BridgeRequestDocument::parse(line));
            benchmark::DoNotOptimize(request);
            state.SkipWithError("the line was accepted");
        } catch (const BridgeRequestError& error) {
            benchmark::DoNotOptimize(error.kind());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ParseRefusedRequestLine)->Arg(8'000'000)->Unit(benchmark::kMillisecond);

} // namespace
