#include "frontend/embedded_font.h"

namespace frontend {
namespace {

// Each generated file is one string literal holding a font's bytes (cmake/embed-as-string.sh),
// far longer than the length the language promises every compiler reads; ours read it whole. The
// array ends in the literal's own NUL, which the span leaves out.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverlength-strings"
const unsigned char kRegular[] =
#include "DejaVuSans.inc"
    ;
const unsigned char kBold[] =
#include "DejaVuSans-Bold.inc"
    ;
#pragma GCC diagnostic pop

std::span<const unsigned char> withoutNul(std::span<const unsigned char> literal) {
  return literal.first(literal.size() - 1);
}

}  // namespace

std::span<const unsigned char> embeddedFont(bool bold) {
  return withoutNul(bold ? std::span<const unsigned char>(kBold) : std::span<const unsigned char>(kRegular));
}

}  // namespace frontend
