#pragma once

namespace qnk::presets
{
class PresetManager;

// Implemented by a product's processor so that its editor can find the preset manager.
class PresetHost
{
public:
    virtual ~PresetHost() = default;
    virtual PresetManager& getPresetManager() = 0;
};
} // namespace qnk::presets
