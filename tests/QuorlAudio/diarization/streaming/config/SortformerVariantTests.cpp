/*
 * Checks the variant enumeration against its display names and presets, compatibility judged
 * through a variant, and the raw-value round trip of the precision enumeration. The first test
 * pairs variantRows with allCases by position, so row order must follow declaration order.
 */
#include "QuorlAudio/diarization/streaming/config/SortformerConfig.hpp"
#include "QuorlAudio/diarization/streaming/config/SortformerModelPrecision.hpp"
#include "QuorlAudio/diarization/streaming/config/SortformerVariant.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quorl {
namespace {

using Variant = SortformerVariant;

struct VariantRow {
    Variant variant;
    std::string name;
    const SortformerConfig& preset;
};

const std::vector<VariantRow>& variantRows() {
    static const std::vector<VariantRow> rows = {
        {Variant::fastV2, "Sortformer_v2", SortformerConfig::fastV2()},
        {Variant::fastV2_1, "Sortformer_v2.1", SortformerConfig::fastV2_1()},
        {Variant::balancedV2, "SortformerNvidiaLow_v2", SortformerConfig::balancedV2()},
        {Variant::balancedV2_1, "SortformerNvidiaLow_v2.1", SortformerConfig::balancedV2_1()},
        {Variant::highContextV2, "SortformerNvidiaHigh_v2", SortformerConfig::highContextV2()},
        {Variant::highContextV2_1, "SortformerNvidiaHigh_v2.1", SortformerConfig::highContextV2_1()},
        {Variant::efficientV2_1, "SortformerEfficient_v2.1", SortformerConfig::efficientV2_1()},
    };
    return rows;
}

TEST(SortformerVariantTests, EveryVariantHasItsNameAndItsOwnPreset) {
    const auto cases = platform::core::allCases<Variant>();
    // One row per variant, with none missing or extra.
    ASSERT_EQ(cases.size(), variantRows().size());
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& row = variantRows()[index];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cases[index], row.variant);
        EXPECT_EQ(name(row.variant), row.name);
        // The configuration is the very object the named accessor returns, not a copy.
        EXPECT_EQ(&defaultConfiguration(row.variant), &row.preset);
        // Each preset records the variant it belongs to.
        EXPECT_EQ(defaultConfiguration(row.variant).modelVariant, row.variant);
    }
}

TEST(SortformerVariantTests, CompatibilityFollowsThePresetGeometry) {
    EXPECT_EQ(defaultConfiguration(Variant::highContextV2).chunkLen, 340);
    // Compatibility follows the preset geometry: balanced v2 and v2.1 share it, as do fast v2 and
    // the default preset.
    EXPECT_TRUE(isCompatible(Variant::balancedV2, SortformerConfig::balancedV2_1()));
    EXPECT_TRUE(isCompatible(Variant::fastV2, SortformerConfig::defaultConfig()));
    EXPECT_FALSE(isCompatible(Variant::fastV2_1, SortformerConfig::balancedV2_1()));
    EXPECT_FALSE(isCompatible(Variant::fastV2_1, SortformerConfig::efficientV2_1()));
    // Efficient uses a 25-frame chunk and high-context a 340-frame chunk.
    EXPECT_FALSE(isCompatible(Variant::efficientV2_1, SortformerConfig::highContextV2()));

    // 5 + 2 + 7 = 14 frames with the default FIFO 40 and cache 188 matches the fast presets but
    // not the balanced ones, whose FIFO is 188.
    const SortformerConfig shiftedContext{
        .precision = SortformerModelPrecision::palettized, .chunkLen = 5, .chunkLeftContext = 2};
    EXPECT_TRUE(isCompatible(Variant::fastV2_1, shiftedContext));
    EXPECT_FALSE(isCompatible(Variant::balancedV2_1, shiftedContext));
}

TEST(SortformerModelPrecisionTests, RawValuesMatchExactly) {
    const auto cases = platform::core::allCases<SortformerModelPrecision>();
    ASSERT_EQ(cases.size(), 2U);
    EXPECT_EQ(cases[0], SortformerModelPrecision::fp16);
    EXPECT_EQ(cases[1], SortformerModelPrecision::palettized);
    EXPECT_EQ(rawValue(SortformerModelPrecision::fp16), "fp16");
    EXPECT_EQ(rawValue(SortformerModelPrecision::palettized), "palettized");
    EXPECT_EQ(platform::core::fromRawValue<SortformerModelPrecision>("palettized"),
              SortformerModelPrecision::palettized);
    EXPECT_EQ(platform::core::fromRawValue<SortformerModelPrecision>("fp16"), SortformerModelPrecision::fp16);
    // Matching is exact: a change of case, spelling or trailing space is refused.
    for (const char* unknown : {"FP16", "Palettized", "fp32", "", "fp16 "}) {
        EXPECT_EQ(platform::core::fromRawValue<SortformerModelPrecision>(unknown), std::nullopt) << unknown;
    }
}

} // namespace
} // namespace quorl
