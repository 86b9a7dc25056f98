/*
 * Turns raw audio into LS-EEND model inputs. Samples are resampled to the model rate into an audio
 * queue, popped in chunk windows, converted to log-mel frames, mean-normalised with running
 * statistics and appended to a mel queue. emitNextChunk pops one mel window and loads it, with a
 * slice of the decoder mask, into the single reusable LSEENDInput. A mutex guards the queues, CMN
 * statistics and mask position. Snapshot and rollback copy exactly that state plus the recurrent
 * model state.
 */
#include "QuorlAudio/diarization/streaming/LSEENDFeatureProvider.hpp"

#include "platform/dsp/Vector.hpp"

#include <algorithm>

namespace quorl {
namespace {

// 1 / ln 10 as the 32-bit float one step below the nearest one.
constexpr float log10Scale = 0.4342944622039795f;

const LSEENDMetadata& validated(const LSEENDMetadata& metadata) {
    metadata.validate();
    return metadata;
}

AudioMelSpectrogram melFrontEnd(const LSEENDMetadata& metadata) {
    return AudioMelSpectrogram(AudioMelSpectrogram::Options{
        .sampleRate = metadata.sampleRate,
        .nMels = metadata.nMels,
        .nFFT = static_cast<int>(metadata.nFFT()),
        .hopLength = metadata.hopLength,
        .winLength = metadata.winLength,
        .preemph = 0,
        .padTo = 1,
        .logFloor = 1e-10f,
        .logFloorMode = AudioMelSpectrogram::LogFloorMode::clamped,
        .windowPeriodic = true,
    });
}

// convDelay zeros followed by chunkSize ones; emitNextChunk slides a chunkSize window across it.
std::vector<float> maskOf(const LSEENDMetadata& metadata) {
    std::vector<float> mask(static_cast<std::size_t>(metadata.convDelay), 0.0f);
    mask.insert(mask.end(), static_cast<std::size_t>(metadata.chunkSize), 1.0f);
    return mask;
}

StreamingChunkQueue audioQueueOf(const LSEENDMetadata& metadata) {
    const std::int64_t halfWindow = metadata.nFFT() / 2;
    // The chunk is chunkSize × subsampling × hopLength samples, e.g. 10 × 10 × 160 = 16000.
    return StreamingChunkQueue(std::int64_t{metadata.chunkSize} * metadata.subsampling * metadata.hopLength, halfWindow,
                               halfWindow - metadata.hopLength, 1);
}

StreamingChunkQueue melQueueOf(const LSEENDMetadata& metadata) {
    // Mel chunks hold chunkSize × subsampling frames of nMels values each.
    return StreamingChunkQueue(std::int64_t{metadata.chunkSize} * metadata.subsampling, metadata.contextSize,
                               metadata.contextSize - metadata.subsampling + 1, metadata.nMels);
}

} // namespace

LSEENDFeatureProvider::LSEENDFeatureProvider(const LSEENDMetadata& metadata, std::optional<Snapshot> snapshot)
    : metadata_(validated(metadata)),
      flushSampleCount_(std::int64_t{metadata.hopLength} *
                            (metadata.contextSize + std::int64_t{metadata.convDelay} * metadata.subsampling) +
                        metadata.nFFT() / 2),
      decoderMask_(maskOf(metadata)), melSpectrogram_(melFrontEnd(metadata)),
      converter_(static_cast<double>(metadata.sampleRate), false),
      streamConverter_(static_cast<double>(metadata.sampleRate)),
      input_(metadata, snapshot ? std::optional<LSEENDState>(std::move(snapshot->state)) : std::nullopt),
      melQueue_(snapshot ? snapshot->melQueue : melQueueOf(metadata)),
      audioQueue_(snapshot ? snapshot->audioQueue : audioQueueOf(metadata)),
      cmnMean_(snapshot ? snapshot->cmnMean : std::vector<float>(static_cast<std::size_t>(metadata.nMels), 0.0f)),
      cmnCount_(snapshot ? snapshot->cmnCount : 0), decoderMaskEnd_(snapshot ? snapshot->decoderMaskEnd : 0) {}

std::int64_t LSEENDFeatureProvider::samplesPerChunk() const { return audioQueue_.chunkFloats(); }

std::int64_t LSEENDFeatureProvider::readyChunks() const {
    std::lock_guard lock(mutex_);
    return melQueue_.readyChunks();
}

void LSEENDFeatureProvider::enqueueAudio(std::span<const float> samples, std::optional<double> sampleRate,
                                         bool eagerPreprocessing) {
    std::lock_guard lock(mutex_);
    // Without a rate the samples are taken to be at the model rate already, since that is the
    // converter's target.
    audioQueue_.append(streamConverter_.convert(samples, sampleRate.value_or(converter_.targetFormat().sampleRate())));
    if (eagerPreprocessing) {
        processAudioQueueLocked();
    }
}

std::int64_t LSEENDFeatureProvider::enqueueAudioFile(const std::filesystem::path& url) {
    // Resampling the file happens before taking the lock, so decoding does not block other
    // callers.
    const auto samples = converter_.resampleAudioFile(url);
    std::lock_guard lock(mutex_);
    audioQueue_.append(samples);
    processAudioQueueLocked();
    return static_cast<std::int64_t>(samples.size());
}

void LSEENDFeatureProvider::drainRightContextWithSilence(bool flush) {
    std::lock_guard lock(mutex_);
    audioQueue_.append(streamConverter_.finish());
    audioQueue_.append(flushSampleCount_, 0.0f);
    const std::int64_t chunk = audioQueue_.chunkFloats();
    // Pads so unread samples beyond the context fill whole chunks: with 16000-sample chunks and
    // 35000 samples past the context, 13000 zeros are added; an exact multiple adds none.
    const std::int64_t remainder =
        std::max<std::int64_t>(0, audioQueue_.unreadFloats() - audioQueue_.contextFloats()) % chunk;
    audioQueue_.append((chunk - remainder) % chunk, 0.0f);
    if (flush) {
        processAudioQueueLocked();
    }
}

void LSEENDFeatureProvider::processAudioQueueLocked() {
    // Nothing happens until at least one whole audio chunk is queued.
    const auto window = audioQueue_.popAllChunks();
    if (!window) {
        return;
    }
    auto mel =
        melSpectrogram_.computeFlatTransposed(*window, 0, AudioMelSpectrogram::PaddingMode::prePadded, std::nullopt);
    const auto values = static_cast<std::size_t>(mel.numFrames) * static_cast<std::size_t>(metadata_.nMels);
    mel.mel.resize(values);
    // Scaling by 1/ln 10 turns natural-log values into base-10 ones before normalisation, so the
    // running mean is kept in that scale.
    platform::dsp::multiplyScalar(mel.mel.data(), log10Scale, mel.mel.data(), values);
    normalise(mel.mel);
    melQueue_.append(mel.mel);
}

// Each frame loses the running mean of every frame of the stream up to and including itself.
void LSEENDFeatureProvider::normalise(std::vector<float>& frames) {
    const std::size_t bands = cmnMean_.size();
    // A trailing partial frame is skipped, and the bands > 0 test stops the loop when there are no
    // bands.
    for (std::size_t start = 0; start + bands <= frames.size() && bands > 0; start += bands) {
        ++cmnCount_;
        const auto count = static_cast<float>(cmnCount_);
        for (std::size_t band = 0; band < bands; ++band) {
            // Incremental mean: the first frame of a stream equals the mean, so it becomes all
            // zeros.
            cmnMean_[band] += (frames[start + band] - cmnMean_[band]) / count;
            frames[start + band] -= cmnMean_[band];
        }
    }
}

LSEENDInput* LSEENDFeatureProvider::emitNextChunk() {
    std::lock_guard lock(mutex_);
    processAudioQueueLocked();
    const auto window = melQueue_.popNextChunk();
    if (!window) {
        return nullptr;
    }
    const std::int64_t chunk = metadata_.chunkSize;
    // With chunk 10 and convDelay 13, end runs 10, 20, then stays at 23: mask slices [0,10) all
    // zeros, [10,20) with 3 zeros, then [13,23) all ones, with warm-up counts of 10, 3 and 0.
    const std::int64_t end = std::min<std::int64_t>(decoderMaskEnd_ + chunk, chunk + metadata_.convDelay);
    decoderMaskEnd_ = end;
    const std::span<const float> mask(decoderMask_.data() + (end - chunk), static_cast<std::size_t>(chunk));
    input_.loadInputs(*window, mask, static_cast<int>(std::min(chunk, chunk + metadata_.convDelay - end)));
    // The same input object is returned on every call, so its contents are valid only until the
    // next emit.
    return &input_;
}

LSEENDFeatureProvider::Snapshot LSEENDFeatureProvider::takeSnapshot() const {
    std::lock_guard lock(mutex_);
    return Snapshot{.state = input_.state().copy(),
                    .melQueue = melQueue_,
                    .audioQueue = audioQueue_,
                    .cmnMean = cmnMean_,
                    .cmnCount = cmnCount_,
                    .decoderMaskEnd = decoderMaskEnd_};
}

void LSEENDFeatureProvider::rollback(Snapshot snapshot, bool keepingState) {
    std::lock_guard lock(mutex_);
    if (!keepingState) {
        // With keepingState the model keeps the state it has reached while the queues and
        // statistics rewind.
        input_.setState(std::move(snapshot.state));
    }
    melQueue_ = std::move(snapshot.melQueue);
    audioQueue_ = std::move(snapshot.audioQueue);
    cmnMean_ = std::move(snapshot.cmnMean);
    cmnCount_ = snapshot.cmnCount;
    decoderMaskEnd_ = snapshot.decoderMaskEnd;
    // Samples buffered inside the stream converter are not part of the snapshot and are discarded.
    streamConverter_.reset();
}

void LSEENDFeatureProvider::reset() {
    std::lock_guard lock(mutex_);
    std::fill(cmnMean_.begin(), cmnMean_.end(), 0.0f);
    cmnCount_ = 0;
    decoderMaskEnd_ = 0;
    melQueue_.reset();
    audioQueue_.reset();
    streamConverter_.reset();
    input_.resetState();
}

} // namespace quorl
