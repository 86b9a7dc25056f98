#pragma once

#include "QuorlAudio/asr/multilingual/NemotronMultilingualStream.hpp"
#include "QuorlAudio/asr/multilingual/SharedNemotronMultilingualModels.hpp"
#include "QuorlAudio/foundation/AppLogger.hpp"
#include "platform/ml/Model.hpp"
#include "platform/ml/ModelConfiguration.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorl {

// The loading side of the multilingual recogniser: makes a stream ready from a variant folder or from a set
// that other streams share, choosing each model's compute units from the base configuration and the
// environment, making the prediction options and the reusable step inputs, and warming the models up. Not
// synchronised: its owner serialises the calls.
class NemotronMultilingualModelLoader {
public:
    // Without a configuration, models run on the CPU and the Neural Engine with low-precision accumulation on
    // the GPU allowed.
    explicit NemotronMultilingualModelLoader(std::optional<platform::ml::ModelConfiguration> configuration);

    const platform::ml::ModelConfiguration& mlConfiguration() const { return mlConfiguration_; }

    // Makes the stream ready from a variant folder: "metadata.json", "encoder.mlmodelc" or its package, the
    // optional decoder-side models, "tokenizer.json". Models of an earlier variant are dropped first, so only
    // this folder's models take part in the choice of decoding path. The first failure is thrown: a missing
    // "metadata.json" leaves the stream unchanged, later failures leave what was installed before them.
    void loadModels(const std::filesystem::path& directory, NemotronMultilingualStream& stream) const;
    // Makes the stream ready from a shared set: the same models and tokenizer, with the stream's own
    // configuration copy, mel front ends, encoder state, caches, prediction options and step inputs; the set's
    // base configuration becomes this loader's. Models the set lacks are dropped; nothing is warmed up. Throws
    // only what resetting the state throws, leaving the options and step inputs of before.
    void loadFromShared(const SharedNemotronMultilingualModels& shared, NemotronMultilingualStream& stream);

private:
    void installConfiguration(const NemotronMultilingualStreamingConfig& config,
                              NemotronMultilingualStream& stream) const;
    void makeFrontEnds(NemotronMultilingualStreamSetup& setup) const;
    void loadEncoder(const std::filesystem::path& directory, NemotronMultilingualStream& stream) const;
    void loadOptionalModels(const std::filesystem::path& directory, NemotronMultilingualModels& models) const;
    std::shared_ptr<platform::ml::Model> loadModel(const std::filesystem::path& directory, const std::string& name,
                                                   const char* computeUnitVariable) const;
    void readBatchWidth(NemotronMultilingualModels& models) const;
    void adoptModels(const SharedNemotronMultilingualModels& shared, NemotronMultilingualStream& stream) const;
    void reportSmartSpeculative(const NemotronMultilingualModels& models) const;
    static void makePredictionOptions(NemotronMultilingualModels& models);
    static void makeReusableInputs(NemotronMultilingualStreamSetup& setup);

    const AppLogger logger_;
    platform::ml::ModelConfiguration mlConfiguration_;
};

} // namespace quorl
