// The library's bitmap resources: small images given by number, drawn by hand in
// resources/BitmapResources.def and compiled in. Today they are the textures of the three
// textured borders of the schematic.
#pragma once

#include <memory>

namespace Gdiplus
{
class Bitmap;
}

// The border of a module left out of an export.
inline constexpr int kBitmapExportExclusionBorder = 6001;
// The border of component types tagged "sup".
inline constexpr int kBitmapSupBorder = 6017;
// The border of a component or module that carries an error.
inline constexpr int kBitmapErrorBorder = 6020;

// A new 32-bit ARGB bitmap of the resource, owned by the caller; null when the library has no
// bitmap of that id.
std::unique_ptr<Gdiplus::Bitmap> LoadBitmapResource(int id);
