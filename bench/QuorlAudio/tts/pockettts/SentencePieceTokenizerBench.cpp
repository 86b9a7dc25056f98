#include "QuorlAudio/tts/pockettts/SentencePieceTokenizer.hpp"

#include "bench/QuorlAudio/asr/biasing/SyntheticVocabulary.hpp"
#include "platform/sys/WholeFile.hpp"
#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// A model crafted against the search: besides the marker and the two scalars of a decomposed "é", one piece
// as long as the argument, so every start of the text tries candidates up to that length. The text is 2100
// bytes of decomposed "é", which no piece spells as it stands.
void BM_EncodeDecomposedTextAgainstALongPiece(benchmark::State& state) {
    const auto longest = static_cast<std::size_t>(state.range(0));
    const quorl::SentencePieceTokenizer tokenizer(pocketttsfixtures::modelBytes(
        {{"\u2581", -1.0F}, {"e", -1.0F}, {"\u0301", -1.0F}, {"\u00E9", -1.0F}, {std::string(longest, 'a'), -1.0F}}));
    std::string text;
    while (text.size() < 2100) {
        text += "e\u0301";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokenizer.encode(text));
    }
}
BENCHMARK(BM_EncodeDecomposedTextAgainstALongPiece)->Arg(16)->Arg(1400)->Unit(benchmark::kMillisecond);

// A model of a few thousand pieces: the marker, every letter, and every prefix of 300 words with and without
// the marker, longer pieces scoring better, so the search weighs many candidates at every position.
std::vector<std::pair<std::string, float>> wordPieces(const std::vector<std::string>& words) {
    std::vector<std::pair<std::string, float>> pieces{{"\u2581", -2.0F}};
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        pieces.emplace_back(std::string(1, letter), -5.0F);
    }
    for (const auto& word : words) {
        for (std::size_t length = 2; length <= word.size(); ++length) {
            const float score = -8.0F / static_cast<float>(length);
            pieces.emplace_back("\u2581" + word.substr(0, length), score);
            pieces.emplace_back(word.substr(0, length), score - 1.0F);
        }
    }
    return pieces;
}

// Running text of the argument's length in bytes, drawn from the model's words.
void BM_EncodeRunningText(benchmark::State& state) {
    const auto words = quorl::bench::syntheticWords(300, 11);
    const quorl::SentencePieceTokenizer tokenizer(pocketttsfixtures::modelBytes(wordPieces(words)));
    const std::string text = quorl::bench::runningText(words, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tokenizer.encode(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeRunningText)->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The first bytes of a given text, as many as the argument, encoded with a given model, so that another
// tokenizer can be timed on the very same input (bench/peers/compare-sentencepiece). Registered only when
// QUORL_SENTENCEPIECE_MODEL names the model file and QUORL_SENTENCEPIECE_TEXT the text file.
void encodeGivenText(benchmark::State& state, const std::string& model, const std::string& text) {
    const quorl::SentencePieceTokenizer tokenizer(model);
    const std::string prefix = text.substr(0, static_cast<std::size_t>(state.range(0)));
    std::size_t tokens = 0;
    for (auto _ : state) {
        const auto ids = tokenizer.encode(prefix);
        tokens = ids.size();
        benchmark::DoNotOptimize(ids);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(prefix.size()));
    state.counters["tokens"] = static_cast<double>(tokens);
}

const bool givenTextRegistered = [] {
    const char* model = std::getenv("QUORL_SENTENCEPIECE_MODEL");
    const char* text = std::getenv("QUORL_SENTENCEPIECE_TEXT");
    if (model == nullptr || text == nullptr) {
        return false;
    }
    benchmark::RegisterBenchmark("BM_EncodeGivenText", encodeGivenText, platform::sys::wholeFile(model),
                                 platform::sys::wholeFile(text))
        ->Arg(1 << 10)
        ->Arg(100 << 10)
        ->Arg(1 << 20)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
