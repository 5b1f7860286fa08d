#pragma once
// The game's fonts, compiled into the binary: DejaVu Sans regular and bold.

#include <cstddef>
#include <span>

namespace frontend {

std::span<const unsigned char> embeddedFont(bool bold);

}  // namespace frontend
