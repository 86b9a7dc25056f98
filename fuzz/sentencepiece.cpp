// A SentencePiece model, read and used to encode a short text.
#include "QuorlAudio/tts/pockettts/SentencePieceProto.hpp"
#include "QuorlAudio/tts/pockettts/SentencePieceTokenizer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const quorl::SentencePieceTokenizer tokenizer(std::string_view(reinterpret_cast<const char*>(data), size));
        tokenizer.encode("Hello, wo\xCC\x81rld 42");
    } catch (const quorl::SentencePieceProto::ParseFailure&) {}
    return 0;
}
