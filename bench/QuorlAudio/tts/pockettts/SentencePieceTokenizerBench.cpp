#include "QuorlAudio/tts/pockettts/SentencePieceTokenizer.hpp"

#include "tests/QuorlAudio/tts/pockettts/PocketTtsFixtures.hpp"

#include <benchmark/benchmark.h>

#include <string>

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

} // namespace
