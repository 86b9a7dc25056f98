#include "QuorlAudio/foundation/AudioMelSpectrogram.hpp"

#include "platform/dsp/Float4.hpp"
#include "platform/dsp/Vector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quorl {
namespace {

// Frames computed side by side: enough for the filterbank's and the logarithm's loops over them to fill
// vector lanes, few enough that their power spectra (257 bins at nFFT 512) stay in the first-level cache.
constexpr std::size_t frameBlock = 16;
static_assert(frameBlock % 4 == 0, "the logarithm takes a block's frames four at a time");

// The Slaney mel scale in single precision: linear below 1 kHz (200/3 Hz per mel), logarithmic above it
// with ln(6.4) / 27 per mel. The constants are the single-precision values of those expressions, so the
// break point sits at 1000 / (200/3) rounded to single precision, one unit above 15.
constexpr float hertzPerMel = 66.666664f;
constexpr float breakMel = 15.000001f;
constexpr float breakHertz = 1000.0f;
constexpr float logStep = 0.068751775f;

float hertzToMel(float hertz) {
    if (hertz >= breakHertz) {
        return std::log(hertz / breakHertz) / logStep + breakMel;
    }
    return hertz / hertzPerMel;
}

float melToHertz(float mel) {
    if (mel >= breakMel) {
        return std::exp((mel - breakMel) * logStep) * breakHertz;
    }
    return mel * hertzPerMel;
}

// A width in hertz to divide by: a band narrower than 1e-10 Hz (possible only with fMin close to fMax or
// very many bands) would divide by zero.
float divisor(float width) {
    constexpr float narrowest = 1e-10f;
    return width > narrowest ? width : narrowest;
}

using platform::dsp::Float4;
using platform::dsp::load4;
using platform::dsp::splat4;
using platform::dsp::store4;
// The integer views of four lanes, for the logarithm's split of a float into exponent and mantissa.
using Int4 = std::int32_t __attribute__((vector_size(16)));
using Bits4 = std::uint32_t __attribute__((vector_size(16)));

// The natural logarithm of four values at once, where std::log goes value by value; over every float it is
// within 0.85 units in the last place of the exact logarithm (std::log: 0.82). A positive normal value is split
// into 2^exponent times m in [sqrt(1/2), sqrt(2)); ln(m) comes from a polynomial in r = m - 1, evaluated in
// pairs of terms so that its steps need not wait on one another, and ln 2 is added in two parts, the first
// short enough that its product with the exponent is exact. Zero, subnormal, infinite, negative and NaN
// values, which the split does not cover, are left to std::log.
Float4 logarithm(Float4 value) {
    constexpr std::uint32_t halfRootTwo = 0x3f3504f3;
    constexpr std::uint32_t mantissaBits = 0x007fffff;
    constexpr float ln2High = 0.693359375f;
    constexpr float ln2Low = -2.12194440e-4f;
    const Bits4 offset = reinterpret_cast<Bits4>(value) - halfRootTwo;
    const Float4 exponent = __builtin_convertvector(reinterpret_cast<Int4>(offset) >> 23, Float4);
    const Float4 r = reinterpret_cast<Float4>((offset & mantissaBits) + halfRootTwo) - 1.0f;
    const Float4 r2 = r * r;
    const Float4 r4 = r2 * r2;
    // ln(1 + r) = r - r^2 / 2 + r^3 (c0 + c1 r + ... + c8 r^8).
    const Float4 terms01 = 3.3333331174e-1f - 2.4999993993e-1f * r;
    const Float4 terms23 = 2.0000714765e-1f - 1.6668057665e-1f * r;
    const Float4 terms45 = 1.4249322787e-1f - 1.2420140846e-1f * r;
    const Float4 terms67 = 1.1676998740e-1f - 1.1514610310e-1f * r;
    const Float4 series = (terms01 + terms23 * r2) + ((terms45 + terms67 * r2) + 7.0376836292e-2f * r4) * r4;
    Float4 tail = r * r2 * series;
    tail += ln2Low * exponent;
    tail += -0.5f * r2;
    Float4 result = r + tail;
    result += ln2High * exponent;
    const Int4 covered = (value >= 0x1p-126f) & (value < std::numeric_limits<float>::infinity());
    if (!(covered[0] & covered[1] & covered[2] & covered[3])) [[unlikely]] {
        for (int lane = 0; lane < 4; ++lane) {
            result[lane] = covered[lane] ? result[lane] : std::log(value[lane]);
        }
    }
    return result;
}

// Log-mel values of one band for 4 x `groups` frames of a block: `length` weights times the power of the frames
// at each of the band's bins, summed bin by bin, then floored and logged. `power` points at the band's first bin
// (rows a block's frames long) and `mel` at the band's row, both at the first frame.
template <std::size_t groups>
void logMelBand(const float* weights, const float* power, std::size_t length, Float4 floor, bool additive, float* mel) {
    std::array<Float4, groups> energy{};
    for (std::size_t bin = 0; bin < length; ++bin) {
        const float* binPower = power + bin * frameBlock;
        for (std::size_t group = 0; group < groups; ++group) {
            energy[group] += weights[bin] * load4(binPower + 4 * group);
        }
    }
    for (std::size_t group = 0; group < groups; ++group) {
        const Float4 value = additive ? energy[group] + floor : (energy[group] < floor ? floor : energy[group]);
        store4(mel + 4 * group, logarithm(value));
    }
}

void requireAtLeast(int value, int minimum, const char* name) {
    if (value < minimum) {
        std::ostringstream message;
        message << "AudioMelSpectrogram: " << name << " must be at least " << minimum << ", got " << value;
        throw std::invalid_argument(message.str());
    }
}

} // namespace

AudioMelSpectrogram::AudioMelSpectrogram() : AudioMelSpectrogram(Options{}) {}

AudioMelSpectrogram::AudioMelSpectrogram(const Options& options)
    : nFFT_(options.nFFT), hopLength_(options.hopLength), winLength_(options.winLength), preemph_(options.preemph),
      logFloor_(options.logFloor), logFloorMode_(options.logFloorMode), nMels_(options.nMels),
      padTo_(std::max(options.padTo, 1)) {
    requireAtLeast(options.sampleRate, 1, "sampleRate");
    requireAtLeast(options.nMels, 0, "nMels");
    requireAtLeast(options.nFFT, 1, "nFFT");
    requireAtLeast(options.hopLength, 1, "hopLength");
    requireAtLeast(options.winLength, 0, "winLength");
    if (options.winLength > options.nFFT) {
        throw std::invalid_argument("AudioMelSpectrogram: winLength must not exceed nFFT");
    }
    bins_ = static_cast<std::size_t>(options.nFFT / 2 + 1);
    hannWindow_ = hannWindow(options.winLength, options.windowPeriodic);
    for (const auto& weights : melFilterbank(options.sampleRate, options.nFFT, options.nMels)) {
        addBand(weights);
    }
    fft_ = platform::dsp::FFT::create(static_cast<std::size_t>(options.nFFT));
    // Without a transform every power spectrum keeps these zeros.
    powerBlock_.resize(bins_ * frameBlock, 0.0f);
    melBlock_.resize(static_cast<std::size_t>(options.nMels) * frameBlock);
}

void AudioMelSpectrogram::addBand(const std::vector<float>& weights) {
    const auto isWeight = [](float weight) { return weight != 0.0f; };
    const auto first = std::find_if(weights.begin(), weights.end(), isWeight);
    const auto last = std::find_if(weights.rbegin(), weights.rend(), isWeight).base();
    const auto length = first < last ? static_cast<std::size_t>(last - first) : 0;
    bands_.push_back({.firstBin = static_cast<std::size_t>(first - weights.begin()),
                      .weightOffset = bandWeights_.size(),
                      .length = length});
    bandWeights_.insert(bandWeights_.end(), first, first + static_cast<std::ptrdiff_t>(length));
}

std::vector<float> AudioMelSpectrogram::hannWindow(int length, bool periodic) {
    // One unit in the last place below 2 pi in single precision.
    constexpr float twoPi = 6.283185f;
    if (length == 1 && !periodic) {
        // The symmetric formula divides by length - 1; a one-point window passes its sample unchanged.
        return {1.0f};
    }
    const float denominator = static_cast<float>(periodic ? length : length - 1);
    std::vector<float> window(static_cast<std::size_t>(std::max(length, 0)));
    for (std::size_t index = 0; index < window.size(); ++index) {
        window[index] = (1.0f - std::cos(static_cast<float>(index) * twoPi / denominator)) * 0.5f;
    }
    return window;
}

std::vector<std::vector<float>> AudioMelSpectrogram::melFilterbank(int sampleRate, int nFFT, int nMels) {
    return melFilterbank(sampleRate, nFFT, nMels, 0.0f, static_cast<float>(sampleRate) * 0.5f);
}

std::vector<std::vector<float>> AudioMelSpectrogram::melFilterbank(int sampleRate, int nFFT, int nMels, float fMin,
                                                                   float fMax) {
    const float melMin = hertzToMel(fMin);
    const float melMax = hertzToMel(fMax);
    std::vector<float> edges(static_cast<std::size_t>(nMels + 2));
    for (std::size_t point = 0; point < edges.size(); ++point) {
        edges[point] =
            melToHertz(melMin + ((melMax - melMin) * static_cast<float>(point)) / static_cast<float>(nMels + 1));
    }
    std::vector<float> frequencies(static_cast<std::size_t>(nFFT / 2 + 1));
    for (std::size_t bin = 0; bin < frequencies.size(); ++bin) {
        frequencies[bin] = (static_cast<float>(bin) * static_cast<float>(sampleRate)) / static_cast<float>(nFFT);
    }
    std::vector<std::vector<float>> filterbank(static_cast<std::size_t>(nMels),
                                               std::vector<float>(frequencies.size(), 0.0f));
    for (std::size_t band = 0; band < filterbank.size(); ++band) {
        const float left = edges[band];
        const float centre = edges[band + 1];
        const float right = edges[band + 2];
        // Area normalisation: every triangle has the same area whatever its width.
        const float norm = 2.0f / divisor(right - left);
        for (std::size_t bin = 0; bin < frequencies.size(); ++bin) {
            const float frequency = frequencies[bin];
            if (left <= frequency && frequency < centre) {
                filterbank[band][bin] = norm * (frequency - left) / divisor(centre - left);
            } else if (centre <= frequency && frequency <= right) {
                filterbank[band][bin] = norm * (right - frequency) / divisor(right - centre);
            }
        }
    }
    return filterbank;
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlat(std::span<const float> audio, float lastAudioSample) {
    return computeFlat(audio, lastAudioSample, PaddingMode::center, std::nullopt, Layout::melMajor);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(std::span<const float> audio,
                                                                           float lastAudioSample,
                                                                           PaddingMode paddingMode,
                                                                           std::optional<int> expectedFrameCount) {
    return computeFlat(audio, lastAudioSample, paddingMode, expectedFrameCount, Layout::frameMajor);
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlatTransposed(std::span<const float> audio,
                                                                           float lastAudioSample) {
    return computeFlatTransposed(audio, lastAudioSample, PaddingMode::center, std::nullopt);
}

AudioMelSpectrogram::NestedResult AudioMelSpectrogram::compute(std::span<const float> audio) {
    const long frames = (static_cast<long>(audio.size()) - winLength_) / hopLength_ + 1;
    if (frames <= 0) {
        return {.mel = {}, .melLength = 0};
    }
    const auto frameTotal = static_cast<std::size_t>(frames);
    std::vector<float> rows(static_cast<std::size_t>(nMels_) * frameTotal);
    const Framing framing{
        .audio = audio, .lead = 0, .placement = 0, .preemphasis = std::nullopt, .lastAudioSample = 0.0f};
    writeMelMajor(framing, frameTotal, frameTotal, rows.data());
    std::vector<std::vector<float>> matrix;
    for (auto row = rows.begin(); row != rows.end(); row += static_cast<std::ptrdiff_t>(frameTotal)) {
        matrix.emplace_back(row, row + static_cast<std::ptrdiff_t>(frameTotal));
    }
    NestedResult result{.mel = {}, .melLength = static_cast<int>(frames)};
    result.mel.push_back(std::move(matrix));
    return result;
}

AudioMelSpectrogram::FlatResult AudioMelSpectrogram::computeFlat(std::span<const float> audio, float lastAudioSample,
                                                                 PaddingMode paddingMode,
                                                                 std::optional<int> expectedFrameCount, Layout layout) {
    const long frames = expectedFrameCount ? *expectedFrameCount : frameCount(audio.size(), paddingMode);
    if (audio.empty() || frames <= 0) {
        return {.mel = std::vector<float>(static_cast<std::size_t>(nMels_), 0.0f), .melLength = 0, .numFrames = 1};
    }
    const long paddedFrames = (frames + padTo_ - 1) / padTo_ * padTo_;
    // The frame-major operation passes the samples through untouched when pre-emphasis is off; the
    // mel-major one always applies the filter, which differs only for non-finite samples.
    const bool passThrough = preemph_ == 0.0f && layout == Layout::frameMajor;
    const Framing framing{
        .audio = audio,
        .lead = paddingMode == PaddingMode::center ? static_cast<std::size_t>(nFFT_ / 2) : 0,
        .placement = static_cast<std::size_t>((nFFT_ - winLength_) / 2),
        .preemphasis = passThrough ? std::nullopt : std::optional<float>(preemph_),
        .lastAudioSample = lastAudioSample,
    };
    const std::size_t size = static_cast<std::size_t>(nMels_) * static_cast<std::size_t>(paddedFrames);
    std::vector<float> out;
    if (layout == Layout::frameMajor) {
        // Frames are appended as they are computed, so long outputs are not first cleared and then
        // overwritten; frames past melLength hold 0.
        out.reserve(size);
        appendFrameMajor(framing, static_cast<std::size_t>(frames), out);
        out.resize(size, 0.0f);
    } else {
        // Frames past melLength keep these zeros.
        out.assign(size, 0.0f);
        writeMelMajor(framing, static_cast<std::size_t>(frames), static_cast<std::size_t>(paddedFrames), out.data());
    }
    return {.mel = std::move(out), .melLength = static_cast<int>(frames), .numFrames = static_cast<int>(paddedFrames)};
}

long AudioMelSpectrogram::frameCount(std::size_t count, PaddingMode paddingMode) const {
    const auto samples = static_cast<long>(count);
    if (paddingMode == PaddingMode::center) {
        return (samples + 2 * (nFFT_ / 2) - winLength_) / hopLength_ + 1;
    }
    // Division truncates toward zero, so a signal a little shorter than nFFT still yields one frame.
    return std::max((samples - nFFT_) / hopLength_ + 1, 0L);
}

void AudioMelSpectrogram::appendFrameMajor(const Framing& framing, std::size_t frames, std::vector<float>& out) {
    clearAroundWindow(framing.placement);
    const auto mels = static_cast<std::size_t>(nMels_);
    for (std::size_t first = 0; first < frames; first += frameBlock) {
        const std::size_t count = std::min(frameBlock, frames - first);
        computeBlock(framing, first, count);
        const std::size_t end = out.size();
        out.resize(end + count * mels);
        platform::dsp::transpose(melBlock_.data(), frameBlock, out.data() + end, mels, mels, count);
    }
}

// Each band's run of a block is copied at once: one value per row per frame would touch a different cache
// line, and on long outputs a different page, for every value.
void AudioMelSpectrogram::writeMelMajor(const Framing& framing, std::size_t frames, std::size_t rowLength, float* out) {
    clearAroundWindow(framing.placement);
    const auto mels = static_cast<std::size_t>(nMels_);
    for (std::size_t first = 0; first < frames; first += frameBlock) {
        const std::size_t count = std::min(frameBlock, frames - first);
        computeBlock(framing, first, count);
        platform::dsp::matrixMove(melBlock_.data(), frameBlock, out + first, rowLength, mels, count);
    }
}

// Frames write only the window's span of the transform's input, so the zeros around it are written once per
// call; they are written every call because calls place the window differently (centred or at the start).
void AudioMelSpectrogram::clearAroundWindow(std::size_t placement) {
    if (!fft_) {
        return;
    }
    const std::size_t end = placement + hannWindow_.size();
    platform::dsp::clear(fft_->input(), placement);
    platform::dsp::clear(fft_->input() + end, fft_->length() - end);
}

// Log-mel values of frames first ..< first + count (at most frameBlock) into melBlock_. Each frame's values
// come from the same operations in the same order wherever it falls in a block, so a frame does not depend
// on how a signal is split into calls.
void AudioMelSpectrogram::computeBlock(const Framing& framing, std::size_t first, std::size_t count) {
    for (std::size_t lane = 0; lane < count; ++lane) {
        powerSpectrum(framing, first + lane, lane);
    }
    applyFilterbankAndLogarithm(count);
}

void AudioMelSpectrogram::powerSpectrum(const Framing& framing, std::size_t index, std::size_t lane) {
    if (!fft_) {
        // Without a transform of this length every frame reads as silence.
        return;
    }
    windowFrame(framing, index);
    fft_->transformInput();
    const std::complex<float>* spectrum = fft_->output();
    float* power = powerBlock_.data() + lane;
    for (std::size_t bin = 0; bin < bins_; ++bin) {
        const float real = spectrum[bin].real();
        const float imaginary = spectrum[bin].imag();
        power[bin * frameBlock] = real * real + imaginary * imaginary;
    }
}

// Fills the window's span of the transform's input with frame `index`; positions outside the audio hold zero.
void AudioMelSpectrogram::windowFrame(const Framing& framing, std::size_t index) {
    float* span = fft_->input() + framing.placement;
    const auto length = static_cast<std::ptrdiff_t>(hannWindow_.size());
    // The audio position under the window's first coefficient, which is negative inside the leading zeros.
    const auto begin = static_cast<std::ptrdiff_t>(index * static_cast<std::size_t>(hopLength_) + framing.placement) -
                       static_cast<std::ptrdiff_t>(framing.lead);
    const auto from = std::min(std::max<std::ptrdiff_t>(-begin, 0), length);
    const auto to = std::max(std::min(length, static_cast<std::ptrdiff_t>(framing.audio.size()) - begin), from);
    platform::dsp::clear(span, static_cast<std::size_t>(from));
    if (from < to) {
        windowSamples(framing, static_cast<std::size_t>(begin + from), static_cast<std::size_t>(to - from),
                      static_cast<std::size_t>(from), span + from);
    }
    platform::dsp::clear(span + to, static_cast<std::size_t>(length - to));
}

// Writes audio[first ..< first + count], pre-emphasised when the framing asks for it, times the window from
// coefficient `windowOffset` on.
void AudioMelSpectrogram::windowSamples(const Framing& framing, std::size_t first, std::size_t count,
                                        std::size_t windowOffset, float* destination) const {
    const float* samples = framing.audio.data() + first;
    const float* window = hannWindow_.data() + windowOffset;
    if (!framing.preemphasis) {
        platform::dsp::multiply(samples, window, destination, count);
        return;
    }
    const float coefficient = *framing.preemphasis;
    std::size_t index = 0;
    if (first == 0) {
        destination[0] = (samples[0] - framing.lastAudioSample * coefficient) * window[0];
        index = 1;
    }
    const float scale = -coefficient;
    for (; index < count; ++index) {
        destination[index] = (samples[index] + scale * samples[index - 1]) * window[index];
    }
}

// A full block goes through the band four lanes at a time in one pass; a partial one (the last of a call, or a
// short call) takes only the groups of four lanes it needs. The lanes of a group past `count` hold values of
// earlier blocks and are computed along. Either way a frame's values come from the same operations.
void AudioMelSpectrogram::applyFilterbankAndLogarithm(std::size_t count) {
    const Float4 floor = splat4(logFloor_);
    const bool additive = logFloorMode_ == LogFloorMode::additive;
    for (std::size_t band = 0; band < bands_.size(); ++band) {
        const Band& run = bands_[band];
        const float* weights = bandWeights_.data() + run.weightOffset;
        const float* power = powerBlock_.data() + run.firstBin * frameBlock;
        float* mel = melBlock_.data() + band * frameBlock;
        if (count == frameBlock) {
            logMelBand<frameBlock / 4>(weights, power, run.length, floor, additive, mel);
            continue;
        }
        for (std::size_t lane = 0; lane < count; lane += 4) {
            logMelBand<1>(weights, power + lane, run.length, floor, additive, mel + lane);
        }
    }
}

} // namespace quorl
