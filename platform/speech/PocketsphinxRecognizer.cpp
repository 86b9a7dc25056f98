/*
 * Makes a fresh PocketsphinxTask for each request. Every task receives this recogniser's main
 * queue and the same shared decoder, so tasks of one recogniser, and of other recognisers holding
 * that decoder, all draw on one loaded model.
 */
#include "platform/speech/PocketsphinxRecognizer.hpp"

#include "platform/speech/PocketsphinxTask.hpp"

#include <utility>

namespace platform::speech {

PocketsphinxRecognizer::PocketsphinxRecognizer(std::shared_ptr<SharedPocketsphinxDecoder> decoder,
                                               core::MainQueue& mainQueue)
    : mainQueue_(mainQueue), decoder_(std::move(decoder)) {}

std::shared_ptr<SpeechRecognitionTask>
PocketsphinxRecognizer::recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                        RecognitionHandler handler) {
    return std::make_shared<PocketsphinxTask>(decoder_, std::move(request), std::move(handler), mainQueue_);
}

} // namespace platform::speech
