#include "frontend/embedded_font.h"

namespace frontend {
namespace {

const unsigned char kRegular[] = {
#include "DejaVuSans.inc"
};
const unsigned char kBold[] = {
#include "DejaVuSans-Bold.inc"
};

}  // namespace

std::span<const unsigned char> embeddedFont(bool bold) {
  return bold ? std::span<const unsigned char>(kBold) : std::span<const unsigned char>(kRegular);
}

}  // namespace frontend
