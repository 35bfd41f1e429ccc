#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace qnk::presets
{
inline constexpr const char* kPresetExtension = ".qvpreset";
inline constexpr const char* kFactoryKeyPrefix = "factory:";
inline constexpr const char* kUserKeyPrefix = "user:";

// The maker's name: the folder above every product's presets and the author of factory presets.
inline constexpr const char* kMakerName = "Velmora";
// Stamped into every document written.
inline constexpr const char* kPluginVersion = "1.0.0";
inline constexpr int kDocumentFormat = 1;

struct PresetInfo
{
    juce::String name;
    juce::String category;
    juce::String description;
    juce::String intendedUse;
    juce::String author;
};

// The content of one preset document. Values are plain (not normalised) and ordered by identifier.
struct PresetData
{
    PresetInfo info;
    std::map<juce::String, float> values;
    juce::ValueTree extras {"Extras"};
    juce::ValueTree resources {"Resources"};
    juce::String product;
    juce::String productName;
    juce::String pluginVersion;
    int format = kDocumentFormat;
};

// What a document must match to be accepted.
struct Expectation
{
    juce::String productIdentifier;
    juce::AudioProcessor* processor = nullptr;
    // Empty accepts every parameter.
    std::function<bool (const juce::String& parameterId)> parameterFilter;
    // Empty accepts every extras tree.
    std::function<bool (const juce::ValueTree& extras, juce::String& message)> extrasValidator;
};

struct ProductInfo
{
    juce::String identifier;  // written as "product", compared when reading
    juce::String name;        // folder name of the product's user presets
    juce::String displayName; // written as "productName"
};

struct FactoryPreset
{
    juce::String name;
    juce::String category;
    juce::String description;
    juce::String intendedUse;
    std::vector<std::pair<juce::String, float>> values;

    // The first listed value for a parameter, or null when the preset leaves it at its default.
    const float* valueFor (const juce::String& parameterId) const
    {
        for (auto& v : values)
            if (v.first == parameterId)
                return &v.second;

        return nullptr;
    }
};

enum class PresetKind
{
    factory,
    user
};

struct PresetEntry
{
    PresetKind kind = PresetKind::factory;
    int index = -1;  // factory index, -1 for user presets
    juce::File file; // user presets only
    PresetInfo info;
    juce::String key;
};

struct CurrentPreset
{
    juce::String key; // empty when the state is not a saved preset
    juce::String name;
    PresetKind kind = PresetKind::factory;
    int index = -1;
    std::map<juce::String, float> baseline; // normalised values right after load or save
    juce::String fingerprint;
};

struct PresetResult
{
    enum Code
    {
        ok = 0,
        invalidInput = 1,
        nameTaken = 2,
        factoryReadOnly = 3,
        notFound = 4,
        fileFailure = 5
    };

    int code = ok;
    juce::String message;
    juce::String key;

    bool succeeded() const noexcept { return code == ok; }
};

// Everything a product wants presets to carry beyond its parameters. Every slot may be empty.
struct Hooks
{
    std::function<bool (const juce::String& parameterId, bool factoryContext)> includeParameter;
    std::function<juce::ValueTree()> captureExtras;
    std::function<bool (const juce::ValueTree& extras, juce::String& message)> validateExtras;
    std::function<void (const juce::ValueTree& extras)> applyExtras;
    std::function<juce::String()> extrasFingerprint;
    std::function<juce::StringArray()> loadNotes;
    std::function<void()> beforeApply;
    juce::StringArray categoryOrder;
};
} // namespace qnk::presets
