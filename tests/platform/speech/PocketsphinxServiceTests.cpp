/*
 * Checks that PocketsphinxService keeps a loaded decoder while the same locale is prepared again
 * and releases it once another locale is prepared. The fixture links the installed English model
 * into a temporary folder under two locale names. It gives the service a loadDecoder hook that
 * records each locale and a weak reference to each decoder it returns. recognise() runs the main
 * queue until a recognition ends, which forces the recogniser to load its decoder.
 */
#include "platform/speech/PocketsphinxService.hpp"

#include "platform/core/MainQueue.hpp"
#include "platform/speech/PocketsphinxDecoder.hpp"
#include "platform/speech/PocketsphinxModel.hpp"
#include "tests/support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform::speech {
namespace {

namespace fs = std::filesystem;

// The English model of the pocketsphinx-en-us package.
const fs::path englishModel = "/usr/share/pocketsphinx/model/en-us";

// A model folder holding the English model under the name `name` ("en-gb"), as links to its files.
void linkEnglishModel(const fs::path& root, const std::string& name) {
    // Every entry name embeds `name`: the acoustic folder, the .lm.bin language model and the
    // cmudict-<name>.dict dictionary.
    const auto folder = root / name;
    fs::create_directories(folder);
    fs::create_directory_symlink(englishModel / "en-us", folder / name);
    fs::create_symlink(englishModel / "en-us.lm.bin", folder / (name + ".lm.bin"));
    fs::create_symlink(englishModel / "cmudict-en-us.dict", folder / ("cmudict-" + name + ".dict"));
}

class PocketsphinxServiceTests : public ::testing::Test {
protected:
    // Members, service included, are built before this body runs, so the model folders appear only
    // after the service exists.
    PocketsphinxServiceTests() {
        linkEnglishModel(models.path(), "en-us");
        linkEnglishModel(models.path(), "en-gb");
    }

    // Recognises an utterance without audio with the recogniser, so that its decoder is loaded.
    void recognise(SpeechRecognizer& recognizer) {
        // The request's audio is ended at once, so the recognition can finish without any samples.
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
        request->endAudio();
        bool ended = false;
        const auto task = recognizer.recognitionTask(
            request, [&](const std::optional<SpeechRecognitionResult>& result, const std::exception_ptr& error) {
                EXPECT_FALSE(error);
                // The queue is stopped on an error or a final result. If neither arrives, ended
                // stays false and the check below fails.
                ended = error || (result && result->isFinal);
                if (ended) {
                    mainQueue.stop();
                }
            });
        // run() blocks this thread until the callback stops the queue.
        mainQueue.run();
        EXPECT_TRUE(ended);
    }

    // models and mainQueue are declared before service because its initialiser uses both.
    testsupport::TemporaryFolder models;
    core::MainQueue mainQueue;
    std::vector<std::string> loadedLocales;
    std::vector<std::weak_ptr<PocketsphinxDecoder>> loadedDecoders;
    PocketsphinxService service{mainQueue, {.modelFolder = models.path(), .loadDecoder = [this](const auto& model) {
                                                loadedLocales.push_back(model.locale);
                                                auto decoder = PocketsphinxDecoder::load(model);
                                                // Only weak references are kept, so recording a
                                                // decoder does not keep it alive, and expired()
                                                // shows whether the service let it go.
                                                loadedDecoders.push_back(decoder);
                                                return decoder;
                                            }}};
};

// Three prepares of en-US load a decoder once. "en_GB" is recorded as "en-GB", so the locale
// reaches the loader in hyphenated form. Afterwards the en-US decoder has expired and the en-GB
// one is alive.
TEST_F(PocketsphinxServiceTests, PreparingTheSameLocaleAgainKeepsTheModelAndAnotherLocaleReleasesIt) {
    // As the dictation plug-in does: each prepare replaces the recogniser, each dictation decodes with it.
    std::shared_ptr<SpeechRecognizer> prepared;
    for (int prepare = 0; prepare < 3; ++prepare) {
        prepared = service.makeRecognizer("en-US");
        ASSERT_TRUE(prepared);
        recognise(*prepared);
    }
    EXPECT_EQ(loadedLocales, std::vector<std::string>{"en-US"});

    prepared = service.makeRecognizer("en_GB");
    ASSERT_TRUE(prepared);
    recognise(*prepared);
    EXPECT_EQ(loadedLocales, (std::vector<std::string>{"en-US", "en-GB"}));
    EXPECT_TRUE(loadedDecoders.front().expired());
    EXPECT_FALSE(loadedDecoders.back().expired());
}

} // namespace
} // namespace platform::speech
