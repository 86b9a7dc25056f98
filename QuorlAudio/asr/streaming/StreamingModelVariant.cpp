/*
 * Maps each live-recognition variant to a fixed description (raw value, display name, model
 * repository, engine family and the one geometry field that family reads) and builds the engine
 * that runs it. Every lookup goes through entry(), which indexes one static table by the enum's
 * integer value, so the table rows must stay in the enum's declaration order. createManager hands
 * the row to createForFamily, which picks the engine class from the family and passes on the row's
 * geometry, a shared debounce and the hub. The raw-value parsers search the same strings in order,
 * so each raw value parses back to its own variant.
 */
#include "QuorlAudio/asr/streaming/StreamingModelVariant.hpp"

#include "QuorlAudio/asr/streaming/StreamingEouAsrManager.hpp"
#include "QuorlAudio/asr/streaming/StreamingNemotronAsrManager.hpp"
#include "QuorlAudio/asr/streaming/StreamingUnifiedAsrManager.hpp"
#include "QuorlAudio/asr/streaming/UnifiedAsrManager.hpp"

#include <array>
#include <cstddef>

namespace quorl {
namespace {

using V = StreamingModelVariant;

// One row of the variant table. Each shown row fills at most one of the three optional geometry
// fields, and the family decides which: eouChunkSize for parakeetEou, nemotronChunkSize for
// nemotron, unifiedConfig for the streaming parakeetUnified rows.
struct Entry {
    V variant;
    const char* rawValue;
    const char* displayName;
    Repo repo;
    EngineFamily family;
    std::optional<StreamingChunkSize> eouChunkSize;
    std::optional<NemotronChunkSize> nemotronChunkSize;
    std::optional<UnifiedConfig> unifiedConfig;
};

constexpr auto none = std::nullopt;

// Builds a unified geometry whose left context is always 70 frames; for example, unified(7, 1)
// gives left 70, chunk 7, right 1.
UnifiedConfig unified(std::int64_t chunkFrames, std::int64_t rightFrames) {
    return {.leftFrames = 70, .chunkFrames = chunkFrames, .rightFrames = rightFrames};
}

// In declaration order.
const std::array<Entry, 11>& entries() {
    // Built once, on the first call, as a function-local static and returned by reference. The row
    // at position i must describe the variant whose integer value is i, because entry() indexes
    // the table without searching it.
    static const std::array<Entry, 11> table{{
        {V::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", Repo::parakeetEou160,
         EngineFamily::parakeetEou, StreamingChunkSize::ms160, none, none},
        {V::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", Repo::parakeetEou320,
         EngineFamily::parakeetEou, StreamingChunkSize::ms320, none, none},
        {V::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", Repo::parakeetEou1280,
         EngineFamily::parakeetEou, StreamingChunkSize::ms1280, none, none},
        {V::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", Repo::nemotronStreaming2240,
         EngineFamily::nemotron, none, NemotronChunkSize::ms2240, none},
        {V::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", Repo::nemotronStreaming1120,
         EngineFamily::nemotron, none, NemotronChunkSize::ms1120, none},
        {V::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", Repo::nemotronStreaming560,
         EngineFamily::nemotron, none, NemotronChunkSize::ms560, none},
        {V::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, none, none, unified(13, 13)},
        {V::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, none, none, unified(7, 7)},
        {V::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, none, none, unified(2, 2)},
        {V::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", Repo::parakeetUnified,
         EngineFamily::parakeetUnified, none, none, unified(7, 1)},
        {V::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
         Repo::parakeetUnified, EngineFamily::parakeetUnified, none, none, none},
    }};
    return table;
}

// The list that fromRawValue and allCases walk. It repeats the enum order, so a new variant has to
// appear here as well as in the table and the enum.
constexpr std::array variants{
    V::parakeetEou160ms,     V::parakeetEou320ms,     V::parakeetEou1280ms,         V::nemotron2240ms,
    V::nemotron1120ms,       V::nemotron560ms,        V::parakeetUnified2080ms,     V::parakeetUnified1120ms,
    V::parakeetUnified320ms, V::parakeetUnified640ms, V::parakeetUnifiedOffline15s,
};

// The families that fromRawValue<EngineFamily> searches, in enum order.
constexpr std::array families{EngineFamily::parakeetEou, EngineFamily::nemotron, EngineFamily::parakeetUnified};

// Goes straight to a position in the table; the rows are never searched or compared.
const Entry& entry(V variant) { return entries()[static_cast<std::size_t>(variant)]; }

// How long an end of utterance must hold before the end-of-utterance engines report it.
constexpr std::int64_t eouDebounceMs = 1280;

// Each family reads only its own geometry field. eouChunkSize is dereferenced without a check, and
// every parakeetEou row of the table sets it.
std::unique_ptr<StreamingAsrManager>
createForFamily(const Entry& entry, const platform::ml::ModelConfiguration& configuration, const ModelHub& hub) {
    switch (entry.family) {
    case EngineFamily::parakeetEou:
        // Every end-of-utterance variant gets the same 1280 ms debounce, whatever its chunk size.
        return std::make_unique<StreamingEouAsrManager>(StreamingEouAsrManager::Config{.configuration = configuration,
                                                                                       .chunkSize = *entry.eouChunkSize,
                                                                                       .eouDebounceMs = eouDebounceMs,
                                                                                       .hub = hub});
    case EngineFamily::nemotron:
        // The chunk size is forwarded as an optional; the nemotron rows of the table always set
        // it.
        return std::make_unique<StreamingNemotronAsrManager>(StreamingNemotronAsrManager::Options{
            .configuration = configuration, .requestedChunkSize = entry.nemotronChunkSize, .hub = hub});
    case EngineFamily::parakeetUnified:
        // A unified row without a geometry is the offline recogniser; every other unified row
        // streams with its own geometry.
        if (!entry.unifiedConfig) {
            // The offline recogniser decodes 15 s windows; of its geometry it reads only the sizes.
            return std::make_unique<UnifiedAsrManager>(
                UnifiedAsrManager::Options{.configuration = configuration, .config = unified(13, 13), .hub = hub});
        }
        return std::make_unique<StreamingUnifiedAsrManager>(StreamingUnifiedAsrManager::Options{
            .configuration = configuration, .config = *entry.unifiedConfig, .hub = hub});
    }
    // Reached only for a family value outside the three enumerators, and the caller then gets a
    // null engine.
    return nullptr;
}

} // namespace

std::string rawValue(EngineFamily family) {
    switch (family) {
    case EngineFamily::parakeetEou: return "parakeet-eou";
    case EngineFamily::nemotron: return "nemotron";
    case EngineFamily::parakeetUnified: return "parakeet-unified";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

std::string rawValue(StreamingModelVariant variant) { return entry(variant).rawValue; }
std::string displayName(StreamingModelVariant variant) { return entry(variant).displayName; }
Repo repo(StreamingModelVariant variant) { return entry(variant).repo; }
EngineFamily engineFamily(StreamingModelVariant variant) { return entry(variant).family; }
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant) { return entry(variant).eouChunkSize; }

std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant) {
    return entry(variant).nemotronChunkSize;
}

std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant) { return entry(variant).unifiedConfig; }

std::unique_ptr<StreamingAsrManager> createManager(StreamingModelVariant variant,
                                                   const std::optional<platform::ml::ModelConfiguration>& configuration,
                                                   const ModelHub& hub) {
    return createForFamily(entry(variant), configuration.value_or(platform::ml::ModelConfiguration{}), hub);
}

} // namespace quorl

namespace platform::core {

template <>
std::optional<quorl::StreamingModelVariant> fromRawValue<quorl::StreamingModelVariant>(std::string_view rawValue) {
    // Walks the variants in declaration order and compares each raw value exactly. The first match
    // is returned, and a string that matches none gives nullopt.
    for (const auto variant : quorl::variants) {
        if (quorl::rawValue(variant) == rawValue) {
            return variant;
        }
    }
    return std::nullopt;
}

template <> std::optional<quorl::EngineFamily> fromRawValue<quorl::EngineFamily>(std::string_view rawValue) {
    for (const auto family : quorl::families) {
        if (quorl::rawValue(family) == rawValue) {
            return family;
        }
    }
    return std::nullopt;
}

template <> std::span<const quorl::StreamingModelVariant> allCases<quorl::StreamingModelVariant>() {
    // The span views a namespace-scope constexpr array, so it stays valid for the whole program.
    return quorl::variants;
}

} // namespace platform::core
