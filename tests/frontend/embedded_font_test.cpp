#include "frontend/embedded_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fonts go into the binary as string literals: every byte, the high and the NUL ones among
// them, comes back as it is in the file, and the literal's own closing NUL is not one of them.
TEST(EmbeddedFont, HoldsEachFontFileByteForByte) {
  for (const auto& [bold, file] :
       {std::pair{false, "DejaVuSans.ttf"}, std::pair{true, "DejaVuSans-Bold.ttf"}}) {
    SCOPED_TRACE(file);
    const std::vector<unsigned char> expected = fileBytes(std::string(CANDYWORKS_FONT_DIR) + "/" + file);
    ASSERT_GT(expected.size(), 100000u);
    const auto embedded = frontend::embeddedFont(bold);
    ASSERT_EQ(embedded.size(), expected.size());
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), expected.begin()));
  }
}

}  // namespace
