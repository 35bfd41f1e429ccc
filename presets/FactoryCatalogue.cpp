#include "presets/FactoryCatalogue.h"

namespace caldrith
{
const std::vector<qnk::presets::FactoryPreset>& factoryCatalogue()
{
    static const std::vector<qnk::presets::FactoryPreset> catalogue { { "Init", {}, {}, {}, {} } };
    return catalogue;
}
} // namespace caldrith
