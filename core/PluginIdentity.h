#pragma once

namespace caldrith::identity
{
inline constexpr const char* pluginName = "Velmora Caldrith";
inline constexpr const char* vendor = "Velmora";
inline constexpr const char* version = "1.0.0";
inline constexpr const char* productName = "Caldrith";
// Reverse-domain prefix of the product identifier given to the preset manager.
inline constexpr const char* productIdPrefix = "example.velmora.";
inline constexpr const char* productId = "example.velmora.caldrith";
} // namespace caldrith::identity
