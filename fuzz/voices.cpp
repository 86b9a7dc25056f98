// Voice files: a PocketTTS voice (a safetensors cache snapshot) and a Supertonic-3 voice style.
#include "fuzz/FuzzScratch.hpp"

#include "QuorlAudio/tts/pockettts/PocketTtsLoadError.hpp"
#include "QuorlAudio/tts/pockettts/PocketTtsVoiceSnapshotReader.hpp"
#include "QuorlAudio/tts/pockettts/SafetensorsHeader.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3Error.hpp"
#include "QuorlAudio/tts/supertonic3/Supertonic3VoiceStyle.hpp"

#include <string_view>

namespace {

// The same bytes go to the header parser and to the snapshot reader in separate try blocks, so
// bytes the parser refuses still reach the snapshot reader. Both receive "voice" as the name.
void pocket(std::string_view bytes) {
    try {
        quorl::parseSafetensors(bytes, "voice");
    } catch (const quorl::PocketTtsConstantsLoader::LoadError&) {}
    try {
        quorl::readVoiceSnapshot(bytes, "voice");
    } catch (const quorl::PocketTtsConstantsLoader::LoadError&) {}
}

// The style loads from a path, so the bytes are first written as voice_style.json. Only
// Supertonic3Error is caught.
void supertonic(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::writeScratch("voice_style.json", data, size);
    try {
        quorl::Supertonic3VoiceStyle::load(file);
    } catch (const quorl::Supertonic3Error&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // PocketTTS reads from memory and gets a view of the bytes, while Supertonic-3 needs them on
    // disk.
    pocket(std::string_view(reinterpret_cast<const char*>(data), size));
    supertonic(data, size);
    return 0;
}
