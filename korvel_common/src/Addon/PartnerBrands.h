#pragma once

// The brand identifiers of the partner editions: the editions pass them to
// the core, which opens each partner's own web address for them.
namespace Korvan {

constexpr const char* kPelluraBrand = "9b62d560";
constexpr const char* kDrovikBrand = "01582a43";

} // namespace Korvan
