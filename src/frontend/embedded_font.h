#pragma once
// The game's fonts, compiled into the binary: DejaVu Sans regular and bold, cut down to the
// characters the game draws (cmake/EmbeddedFonts.cmake).

#include <cstddef>
#include <span>

namespace frontend {

std::span<const unsigned char> embeddedFont(bool bold);

}  // namespace frontend
