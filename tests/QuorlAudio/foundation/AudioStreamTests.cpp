/*
 * Exercises AudioStream, which cuts a timed stream of float samples into fixed-length chunks
 * spaced one skip apart, along with its errors and the format conversion on its write paths. Most
 * tests build a stream of one-second chunks every quarter second at 16 kHz, starting at 10 s. They
 * write numbered samples so that every output sample shows its source index. Chunks are then taken
 * by polling, by a body passed to withChunkIfAvailable, or through a bound callback that runs
 * inline or on a thread pool. Write timestamps, the startup and chunking strategies, buffer
 * capacity and conversion decide which samples each chunk holds and its start time.
 */
#include "QuorlAudio/foundation/AudioStream.hpp"

#include "QuorlAudio/foundation/AudioConverter.hpp"
#include "QuorlAudio/foundation/AudioConverterError.hpp"
#include "QuorlAudio/foundation/AudioStreamError.hpp"
#include "platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quorl {
namespace {

using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;
using platform::audio::AudioFormat;
using platform::audio::CommonFormat;
using platform::audio::FormatDescription;
using platform::audio::PCMBuffer;
using platform::audio::SampleBuffer;
using platform::audio::StreamDescription;

// Stream start time and sample rate used by makeStream. Expected chunk start times are written as
// offsets from start, and sample counts turn into seconds by dividing by rate.
constexpr double start = 10.0;
constexpr double rate = 16000.0;

// One-second chunks every quarter second at 16 kHz, starting at 10 s.
AudioStream makeStream(Chunking chunking, Startup startup, std::optional<double> capacitySeconds = std::nullopt) {
    // With these settings a chunk is 16000 samples, a skip 4000 and the overlap 12000. Leaving
    // capacitySeconds empty uses the default capacity, which FallingBehindKeepsTheNewestAudio
    // shows holds 1.25 s, or 20000 samples.
    return AudioStream({.chunkDuration = 1.0,
                        .chunkSkip = 0.25,
                        .streamStartTime = start,
                        .chunkingStrategy = chunking,
                        .startupStrategy = startup,
                        .sampleRate = rate,
                        .bufferCapacitySeconds = capacitySeconds});
}

// Samples numbered from `first`, so every sample says where it came from.
std::vector<float> numbered(std::size_t count, float first = 1.0f) {
    // Values rise by one from first, so numbered(4000, 5000.0f) runs from 5000 to 8999. Every
    // value in these tests stays far below 2^24, so each float holds its integer exactly and
    // vectors can be compared with ==.
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = first + static_cast<float>(index);
    }
    return samples;
}

// front is a by-value parameter that receives back's samples and is returned, so the caller's
// vectors are left as they were.
std::vector<float> concatenate(std::vector<float> front, const std::vector<float>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// Returns samples[from, from + count). There is no bounds check, so from + count must not exceed
// samples.size().
std::vector<float> part(const std::vector<float>& samples, std::size_t from, std::size_t count) {
    return {samples.begin() + static_cast<std::ptrdiff_t>(from),
            samples.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// Reads one chunk, which consumes it, so successive calls walk the queued chunks in order. Samples
// must match exactly and the start time within 1e-9 s. When no chunk is ready, ASSERT_TRUE returns
// only from this helper and the calling test goes on.
void expectChunk(AudioStream& stream, const std::vector<float>& samples, double startTime, const std::string& what) {
    const auto chunk = stream.readChunkIfAvailable();
    ASSERT_TRUE(chunk.has_value()) << what;
    EXPECT_EQ(chunk->chunk, samples) << what;
    EXPECT_NEAR(chunk->chunkStartTime, startTime, 1e-9) << what;
}

TEST(AudioStreamTests, SizesFollowDurationsAndRate) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk);
    // 16000 samples per second times 1.0 s and 0.25 s give a chunk of 16000 and a skip of 4000;
    // the overlap is their difference, 12000 samples or 0.75 s.
    EXPECT_EQ(stream.chunkSize(), 16000);
    EXPECT_EQ(stream.skipSize(), 4000);
    EXPECT_EQ(stream.overlapSize(), 12000);
    EXPECT_DOUBLE_EQ(stream.chunkOverlap(), 0.75);
    EXPECT_EQ(stream.chunkingStrategy(), Chunking::useFixedSkip);
    EXPECT_FALSE(stream.hasNewChunk());

    // Without a skip, chunks follow each other without overlap; halves round away from zero.
    const AudioStream adjacent({.chunkDuration = 0.25,
                                .chunkingStrategy = Chunking::useMostRecent,
                                .startupStrategy = Startup::startSilent,
                                .sampleRate = 2.0});
    // 0.25 s at 2 samples per second is 0.5 samples, which rounds to 1. No chunkSkip was given,
    // and it reads back as the chunk duration, so the overlap is 0.
    EXPECT_EQ(adjacent.chunkSize(), 1);
    EXPECT_DOUBLE_EQ(adjacent.chunkSkip(), 0.25);
    EXPECT_EQ(adjacent.overlapSize(), 0);
}

TEST(AudioStreamTests, RejectsConfigurationsThatCannotChunk) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double chunkDuration;
        std::optional<double> chunkSkip;
        double sampleRate;
        std::optional<double> capacitySeconds;
        AudioStreamError::Kind kind;
    } cases[] = {
        {0.00001, std::nullopt, rate, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {-1.0, std::nullopt, rate, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {1.0, std::nullopt, 0.0, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {-1.0, std::nullopt, -rate, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {nan, std::nullopt, rate, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {1.0, std::nullopt, infinity, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
        {1.0, 1.5, rate, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
        {1.0, 0.0, rate, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
        {1.0, nan, rate, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
        {1.0, 0.25, rate, 0.5, AudioStreamError::Kind::bufferTooSmall},
        {1.0, 0.25, rate, -3.0, AudioStreamError::Kind::bufferTooSmall},
        {1.0, 0.25, rate, infinity, AudioStreamError::Kind::bufferTooSmall},
    };
    // Every case must throw from the constructor; reaching ADD_FAILURE means it was accepted.
    // 0.00001 s at 16 kHz is 0.16 samples, which rounds to a zero-sample chunk. A zero, negative
    // or infinite rate is also reported as invalidChunkDuration. A skip longer than the chunk,
    // zero or NaN gives invalidChunkSkip. A capacity shorter than one chunk, negative or infinite
    // gives bufferTooSmall. An exception of another type would escape the loop and fail the test.
    for (const auto& c : cases) {
        try {
            AudioStream stream({.chunkDuration = c.chunkDuration,
                                .chunkSkip = c.chunkSkip,
                                .startupStrategy = Startup::startSilent,
                                .sampleRate = c.sampleRate,
                                .bufferCapacitySeconds = c.capacitySeconds});
            ADD_FAILURE() << c.chunkDuration << ", " << c.sampleRate;
        } catch (const AudioStreamError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.chunkDuration << ", " << c.sampleRate;
        }
    }
}

TEST(AudioStreamTests, ErrorsCompareByCaseAndCarryTheGenericText) {
    EXPECT_STREQ(AudioStreamError::bufferTooSmall().what(),
                 "The operation couldn\u2019t be completed. (QuorlAudio.AudioStreamError error 0.)");
    EXPECT_STREQ(AudioStreamError::invalidChunkSkip().what(),
                 "The operation couldn\u2019t be completed. (QuorlAudio.AudioStreamError error 1.)");
    EXPECT_STREQ(AudioStreamError::invalidChunkDuration().what(),
                 "The operation couldn\u2019t be completed. (QuorlAudio.AudioStreamError error 2.)");
    // Equality and hashing go by kind alone: the two bufferTooSmall values collapse into one set
    // element, so the three-element initializer yields a set of two.
    EXPECT_EQ(AudioStreamError::invalidChunkSkip(), AudioStreamError::invalidChunkSkip());
    EXPECT_FALSE(AudioStreamError::invalidChunkSkip() == AudioStreamError::bufferTooSmall());
    const std::unordered_set<AudioStreamError> distinct{
        AudioStreamError::bufferTooSmall(), AudioStreamError::bufferTooSmall(), AudioStreamError::invalidChunkSkip()};
    EXPECT_EQ(distinct.size(), 2u);
}

TEST(AudioStreamTests, StartSilentOpensWithTheSilentOverlap) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::startSilent);
    const auto first = numbered(4000);
    // 3999 samples are one short of the 4000-sample skip that the first chunk needs.
    stream.write(part(first, 0, 3999));
    EXPECT_FALSE(stream.hasNewChunk());
    stream.write(part(first, 3999, 1));
    // The first chunk puts 12000 zero samples in front of the 4000 written, so it starts one
    // overlap before the stream start: 10 - 0.75 = 9.25.
    expectChunk(stream, concatenate(std::vector<float>(12000, 0.0f), first), start - 0.75, "first");
    EXPECT_FALSE(stream.readChunkIfAvailable().has_value());

    const auto second = numbered(4000, 5000.0f);
    stream.write(second);
    // Each further skip of audio shifts the window by 4000: 8000 zeros, then both writes, starting
    // at 9.5.
    expectChunk(stream, concatenate(concatenate(std::vector<float>(8000, 0.0f), first), second), start - 0.5, "second");
}

TEST(AudioStreamTests, RampUpGrowsChunksFromTheStreamStart) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::rampUpChunkSize);
    const auto samples = numbered(24000);
    // Until a full chunk exists, each 4000-sample write yields one chunk holding everything since
    // the stream start. Those chunks grow to 4000, 8000, 12000 and 16000 samples, all stamped at
    // 10 s.
    for (std::size_t size = 4000; size <= 16000; size += 4000) {
        stream.write(part(samples, size - 4000, 4000));
        expectChunk(stream, part(samples, 0, size), start, "ramp-up of " + std::to_string(size));
        EXPECT_FALSE(stream.hasNewChunk());
    }
    // From 16000 samples on, chunks keep full size and slide one skip per write: samples
    // 4000..19999 at 10.25, then 8000..23999 at 10.5.
    stream.write(part(samples, 16000, 4000));
    expectChunk(stream, part(samples, 4000, 16000), start + 0.25, "steady");
    stream.write(part(samples, 20000, 4000));
    expectChunk(stream, part(samples, 8000, 16000), start + 0.5, "steady");
}

TEST(AudioStreamTests, WaitForFullChunkNeedsAWholeChunk) {
    auto stream = makeStream(Chunking::useMostRecent, Startup::waitForFullChunk);
    const auto samples = numbered(16000);
    // One sample short of the 16000-sample chunk, so nothing is ready; this strategy pads nothing
    // with zeros.
    stream.write(part(samples, 0, 15999));
    EXPECT_FALSE(stream.readChunkIfAvailable().has_value());
    stream.write(part(samples, 15999, 1));
    expectChunk(stream, samples, start, "full");
}

TEST(AudioStreamTests, FallingBehindKeepsTheNewestAudio) {
    const struct {
        Chunking chunking;
        // kept is how many of the newest samples survive the overrun; advance is the seconds from
        // the stream start to the first chunk read.
        std::size_t kept;
        double advance;
    } cases[] = {
        {Chunking::useMostRecent, 16000, 1.5},
        // The whole default capacity of 1.25 s is kept; chunks then run from its start on the skip grid.
        {Chunking::useFixedSkip, 20000, 1.25},
    };
    for (const auto& c : cases) {
        auto stream = makeStream(c.chunking, Startup::waitForFullChunk);
        const auto samples = numbered(40000);
        // One write of 40000 samples, 2.5 s, overruns the buffer. useMostRecent jumps to the
        // newest 16000 samples, 24000..39999, starting at 10 + 24000 / 16000 = 11.5. useFixedSkip
        // keeps 20000, reads from sample 20000 at 11.25, then from 24000 at 11.5, and then nothing
        // remains.
        stream.write(samples);
        expectChunk(stream, part(samples, 40000 - c.kept, 16000), start + c.advance, "first");
        if (c.chunking == Chunking::useFixedSkip) {
            expectChunk(stream, part(samples, 40000 - c.kept + 4000, 16000), start + c.advance + 0.25, "second");
        }
        EXPECT_FALSE(stream.hasNewChunk());
    }
}

TEST(AudioStreamTests, MostRecentNeedsOneSkipOfNewAudioWhateverWasSkipped) {
    // A 3 s capacity keeps every sample written here, so only the chunking strategy decides what
    // is read.
    auto stream = makeStream(Chunking::useMostRecent, Startup::waitForFullChunk, 3.0);
    const auto samples = numbered(40000);
    stream.write(part(samples, 0, 16000));
    expectChunk(stream, part(samples, 0, 16000), start, "first");
    // 10000 new samples, two and a half skips: the chunk jumps to the newest 16000, samples
    // 10000..25999, starting at 10 + 10000 / 16000 = 10.625, off the quarter-second grid.
    stream.write(part(samples, 16000, 10000));
    expectChunk(stream, part(samples, 10000, 16000), start + 0.625, "newest");
    // The next chunk needs a whole skip of audio after that one. 3999 more samples are not enough;
    // the 4000th gives samples 14000..29999 at 10.875.
    stream.write(part(samples, 26000, 3999));
    EXPECT_FALSE(stream.hasNewChunk());
    stream.write(part(samples, 29999, 1));
    expectChunk(stream, part(samples, 14000, 16000), start + 0.875, "after one skip");
}

TEST(AudioStreamTests, TimeStampsInsertSilenceOrOverwrite) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    const auto first = numbered(4000);
    const auto second = numbered(4000, 10000.0f);
    // A stamp is the stream time just after the last sample written.
    stream.write(first, start + 0.25);
    // 4000 samples ending at 11.0 begin at 10.75. That leaves 10.25 to 10.75, 0.5 s or 8000
    // samples, which the stream fills with zeros.
    stream.write(second, start + 0.5 + 0.5);
    expectChunk(stream, concatenate(concatenate(first, std::vector<float>(8000, 0.0f)), second), start, "gap");

    auto overwritten = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    const auto third = numbered(8000, 20000.0f);
    // 8000 samples cover 10.0 to 10.5. The next 4000, also stamped to end at 10.5, cover 10.25 to
    // 10.5 and replace that half. The unstamped writes then append after 10.5, so the chunk is
    // 4000 original samples, all of third, then the block from 30000.
    overwritten.write(numbered(8000), start + 0.5);
    overwritten.write(part(third, 0, 4000), start + 0.5);
    overwritten.write(part(third, 4000, 4000));
    overwritten.write(numbered(4000, 30000.0f));
    expectChunk(overwritten, concatenate(concatenate(numbered(4000), third), numbered(4000, 30000.0f)), start,
                "overlap");
}

TEST(AudioStreamTests, AStampBeforeTheBufferMovesItsStartEarlier) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    stream.write(numbered(4000));
    const auto earlier = numbered(16000, 50000.0f);
    // 16000 samples ending at 9.5 begin at 8.5, 1.5 s before the stream start; the first chunk
    // starts there and holds exactly those samples.
    stream.write(earlier, start - 0.5);
    expectChunk(stream, earlier, start - 1.5, "earlier");
}

TEST(AudioStreamTests, GapsWiderThanTheRoomLeftAreDropped) {
    const auto samples = numbered(30000, 100.0f);
    const struct {
        const char* name;
        Chunking chunking;
        std::size_t written;
        double gapSeconds;
        std::vector<float> expected;
        double expectedStart;
    } cases[] = {
        // Past the capacity: the newest 20000 samples, the gap and the earlier audio gone.
        {"large write, fixed skip", Chunking::useFixedSkip, 30000, 1.0, part(samples, 10000, 16000),
         start + 0.25 + 1.0 + 30000 / rate - 20000 / rate},
        {"large write, most recent", Chunking::useMostRecent, 30000, 1.0, part(samples, 14000, 16000),
         start + 0.25 + 1.0 + 30000 / rate - 1.0},
        // A small write after a long gap: only as much silence as fits before it.
        {"small write", Chunking::useFixedSkip, 1000, 2.0, std::vector<float>(16000, 0.0f),
         start + 0.25 + 2.0 + 1000 / rate - 20000 / rate},
    };
    for (const auto& c : cases) {
        auto stream = makeStream(c.chunking, Startup::waitForFullChunk);
        stream.write(numbered(4000), start + 0.25);
        // The first write fills 10.0 to 10.25, and the second ends its gap plus its own length
        // later. 30000 samples after a 1 s gap end at 13.125, and only the newest 20000 remain,
        // starting at 11.875, so the fixed-skip chunk is samples 10000..25999. 1000 samples after
        // 2 s end at 12.3125. The buffer keeps 19000 zeros before them, the first write is gone,
        // and the chunk at 11.0625 is all silence.
        const double end = start + 0.25 + c.gapSeconds + static_cast<double>(c.written) / rate;
        stream.write(part(samples, 0, c.written), end);
        expectChunk(stream, c.expected, c.expectedStart, c.name);
    }
}

TEST(AudioStreamTests, EmptyWritesChangeNothing) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk);
    std::vector<double> starts;
    stream.bind([&](std::vector<float>, double chunkStartTime) { starts.push_back(chunkStartTime); });
    // An empty write stamped 5 s ahead neither delivers a chunk nor moves the stream clock: the
    // next unstamped 16000 samples still give a chunk at 10 s.
    stream.write(std::vector<float>{}, start + 5.0);
    EXPECT_TRUE(starts.empty());
    stream.write(numbered(16000));
    EXPECT_EQ(starts, std::vector<double>{start});
}

TEST(AudioStreamTests, BoundCallbackReceivesEveryCompletedChunk) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    std::vector<double> starts;
    std::vector<float> firstSamples;
    stream.bind([&](const std::vector<float>& chunk, double chunkStartTime) {
        EXPECT_EQ(chunk.size(), 16000u);
        starts.push_back(chunkStartTime);
        firstSamples.push_back(chunk.front());
    });
    // 28000 samples complete four chunks, ending at samples 16000, 20000, 24000 and 28000. Each
    // goes to the callback during the write, so none is left to read.
    stream.write(numbered(28000));
    EXPECT_EQ(starts, (std::vector<double>{start, start + 0.25, start + 0.5, start + 0.75}));
    EXPECT_EQ(firstSamples, (std::vector<float>{1.0f, 4001.0f, 8001.0f, 12001.0f}));
    EXPECT_FALSE(stream.hasNewChunk());

    // After unbind, completed chunks stay queued for readChunkIfAvailable. 4000 more samples make
    // the chunk 16000..31999, starting at 11.0.
    stream.unbind();
    stream.write(numbered(4000, 28001.0f));
    EXPECT_EQ(starts.size(), 4u);
    expectChunk(stream, part(numbered(32000), 16000, 16000), start + 1.0, "after unbind");
}

TEST(AudioStreamTests, UnbindingFromTheCallbackStopsDelivery) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    int deliveries = 0;
    stream.bind([&](std::vector<float>, double) {
        ++deliveries;
        stream.unbind();
    });
    // The callback unbinds its own stream on the first chunk. Delivery stops there, and the next
    // chunk, samples 4000..19999 at 10.25, is left for reading.
    stream.write(numbered(28000));
    EXPECT_EQ(deliveries, 1);
    expectChunk(stream, part(numbered(28000), 4000, 16000), start + 0.25, "left for reading");
}

TEST(AudioStreamTests, ACallbackErrorEndsTheWriteAfterConsumingItsChunk) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    stream.bind([](std::vector<float>, double) { throw std::runtime_error("consumer failed"); });
    // The throw ends write after the first chunk was taken from the queue. The write's samples
    // were still stored, so the next read gets samples 4000..19999 at 10.25.
    EXPECT_THROW(stream.write(numbered(24000)), std::runtime_error);
    stream.unbind();
    expectChunk(stream, part(numbered(24000), 4000, 16000), start + 0.25, "next");
}

TEST(AudioStreamTests, ChunksComeAsAnyCollectionOfFloats) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    const auto samples = numbered(24000);
    // Non-contiguous ranges are written like arrays.
    stream.write(std::list<float>(samples.begin(), samples.begin() + 20000));
    // The body gets the chunk in the requested container, and its result comes back wrapped in an
    // optional that is empty when no chunk was ready.
    const auto first = stream.withChunkIfAvailable<std::deque<float>>(
        [](const std::deque<float>& chunk, double chunkStartTime) { return std::make_pair(chunk, chunkStartTime); });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first, std::deque<float>(samples.begin(), samples.begin() + 16000));
    EXPECT_EQ(first->second, start);
    // Without a template argument the chunk arrives as std::vector<float>. This read takes the
    // chunk at 10.25; the next finds none, because 20000 samples make only two chunks.
    const auto size = stream.withChunkIfAvailable([](std::vector<float> chunk, double) { return chunk.size(); });
    EXPECT_EQ(size, 16000u);
    EXPECT_FALSE(stream.withChunkIfAvailable([](std::vector<float>, double) { return 0; }).has_value());

    std::vector<std::deque<float>> received;
    stream.bind<std::deque<float>>([&](std::deque<float> chunk, double) { received.push_back(std::move(chunk)); });
    // The deque write completes one chunk, samples 8000..23999, and the bound deque callback
    // receives it.
    stream.write(std::deque<float>(samples.begin() + 20000, samples.end()));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], std::deque<float>(samples.begin() + 8000, samples.end()));
}

TEST(AudioStreamTests, BodyErrorsPassThroughWithTheChunkConsumed) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    stream.write(numbered(20000));
    // The body's exception propagates out of withChunkIfAvailable, but its chunk is already
    // consumed, so the next read starts one skip later.
    EXPECT_THROW(stream.withChunkIfAvailable([](std::vector<float>, double) -> int { throw std::logic_error("no"); }),
                 std::logic_error);
    expectChunk(stream, part(numbered(20000), 4000, 16000), start + 0.25, "next");
}

TEST(AudioStreamTests, PoolBoundCallbackRunsOnThePool) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    std::mutex mutex;
    std::vector<double> starts;
    std::vector<std::deque<float>> chunks;
    {
        // A single-thread pool: callbacks run on its thread, so the vectors they fill are guarded
        // by mutex.
        platform::core::ThreadPool pool(1);
        stream.bind(pool, [&](std::vector<float>, double chunkStartTime) {
            std::lock_guard lock(mutex);
            starts.push_back(chunkStartTime);
        });
        stream.write(numbered(20000));
        // Binding again replaces the first callback. The chunk from the next write goes only to
        // the deque callback, and starts keeps its two entries.
        stream.bind<std::deque<float>>(pool, [&](std::deque<float> chunk, double) {
            std::lock_guard lock(mutex);
            chunks.push_back(std::move(chunk));
        });
        stream.write(numbered(4000, 20001.0f));
        // Destroying the pool runs the jobs already posted.
    }
    EXPECT_EQ(starts, (std::vector<double>{start, start + 0.25}));
    ASSERT_EQ(chunks.size(), 1u);
    // That chunk spans samples 8000..23999, whose values run from 8001 to 24000.
    EXPECT_EQ(chunks[0].front(), 8001.0f);
    EXPECT_EQ(chunks[0].back(), 24000.0f);
}

TEST(AudioStreamTests, BindingAnEmptyCallbackUnbinds) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    platform::core::ThreadPool pool(1);
    int deliveries = 0;
    stream.bind([&](std::vector<float>, double) { ++deliveries; });
    // Binding a null callback, even with a pool, clears the earlier binding, so the write delivers
    // nothing and the chunk stays for reading.
    stream.bind(pool, nullptr);
    stream.write(numbered(16000));
    EXPECT_EQ(deliveries, 0);
    expectChunk(stream, numbered(16000), start, "left for reading");
}

TEST(AudioStreamTests, PCMBuffersAreConvertedToTheStreamFormat) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    const auto samples = numbered(8000);
    auto mono = PCMBuffer::make(*AudioFormat::make(CommonFormat::float32, rate, 1, false), 8000);
    mono->setFrameLength(8000);
    std::copy(samples.begin(), samples.end(), mono->floatChannelData()[0]);
    // A mono float buffer at the stream rate goes in sample for sample.
    stream.write(*mono);
    // Four channels at three times the rate: averaged, then every third frame.
    auto quad = PCMBuffer::make(*AudioFormat::make(CommonFormat::float32, 3 * rate, 4, false), 24000);
    quad->setFrameLength(24000);
    // Channel c holds floor(frame / 3) + 0.5c, so frames 3i, 3i+1 and 3i+2 all carry i + 0.5c. The
    // four-channel mean is i + 0.75 whichever of the three frames is kept.
    for (std::uint32_t channel = 0; channel < 4; ++channel) {
        for (std::size_t frame = 0; frame < 24000; ++frame) {
            const auto step = static_cast<float>(frame / 3);
            quad->floatChannelData()[channel][frame] = step + 0.5f * static_cast<float>(channel);
        }
    }
    stream.write(*quad);
    std::vector<float> averaged(8000);
    for (std::size_t index = 0; index < averaged.size(); ++index) {
        // (i × 4 + 3) × 0.25 = i + 0.75, the mean of i, i + 0.5, i + 1 and i + 1.5.
        averaged[index] = (static_cast<float>(index) * 4.0f + 3.0f) * 0.25f;
    }
    expectChunk(stream, concatenate(samples, averaged), start, "converted");
}

TEST(AudioStreamTests, SampleBuffersGoThroughTheConverter) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    const StreamDescription int16Mono{
        .sampleRate = rate, .channelsPerFrame = 1, .bitsPerChannel = 16, .isFloat = false, .isNonInterleaved = false};
    std::vector<std::int16_t> pcm(16000);
    for (std::size_t index = 0; index < pcm.size(); ++index) {
        // A sawtooth repeating every 200 samples, from -10000 to 9900 in steps of 100.
        pcm[index] = static_cast<std::int16_t>(static_cast<int>(index % 200) * 100 - 10000);
    }
    std::vector<std::byte> bytes(pcm.size() * sizeof(std::int16_t));
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    const SampleBuffer sampleBuffer(FormatDescription{.streamDescription = int16Mono}, 16000, bytes);
    // The expectation is AudioConverter's own output at the stream rate, so the test passes only
    // when the stream's conversion matches it. The chunk is its first 16000 samples.
    const auto expected = AudioConverter(rate).resampleSampleBuffer(sampleBuffer);
    ASSERT_GE(expected.size(), 16000u);
    stream.write(sampleBuffer);
    expectChunk(stream, part(expected, 0, 16000), start, "converted");
}

TEST(AudioStreamTests, ConversionErrorsStoreNothing) {
    auto stream = makeStream(Chunking::useFixedSkip, Startup::waitForFullChunk, 3.0);
    stream.write(numbered(8000));
    // Four Int16 channels are mixed by the toolkit, which reads float samples only.
    const auto quadInt16 = PCMBuffer::make(*AudioFormat::make(CommonFormat::int16, 3 * rate, 4, false), 30000);
    quadInt16->setFrameLength(30000);
    // Both writes fail with AudioConverterError: first the four-channel Int16 buffer, then a
    // SampleBuffer with no format description and no bytes.
    EXPECT_THROW(stream.write(*quadInt16), AudioConverterError);
    EXPECT_THROW(stream.write(SampleBuffer(std::nullopt, 8000, {})), AudioConverterError);
    // The writes before and after the failures join with no gap, and the chunk is exactly
    // numbered(16000) at 10 s. Neither failure stored samples or moved the stream time.
    stream.write(numbered(8000, 8001.0f));
    expectChunk(stream, numbered(16000), start, "unchanged");
}

} // namespace
} // namespace quorl
