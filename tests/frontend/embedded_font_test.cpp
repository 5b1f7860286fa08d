// The fonts go into the binary cut down to the characters the game draws. These tests hold the
// cut to that promise from the other side: every character a text on screen holds, and every
// character the sources spell, has a glyph of its own in both faces (a missing one would be drawn
// as the empty box).

#include "frontend/embedded_font.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo.h"
#include "app/driver.h"
#include "app/session.h"
#include "engine/engine.h"
#include "engine/text.h"
#include "frontend/house_ad_overlay.h"
#include "game/ui/number_format.h"

namespace {

// UTF-8 to code points; a malformed byte is kept as U+FFFD, which no cut of ours holds, so a test
// fed one fails and names where.
std::vector<char32_t> codePoints(const std::string& text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80           ? 0
                      : (lead >> 5) == 0x6  ? 1
                      : (lead >> 4) == 0xe  ? 2
                      : (lead >> 3) == 0x1e ? 3
                                            : -1;
    if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
      out.push_back(0xfffd);
      ++i;
      continue;
    }
    char32_t c = extra == 0 ? lead : lead & (0x3f >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = ok && (next >> 6) == 0x2;
      c = (c << 6) | (next & 0x3f);
    }
    out.push_back(ok ? c : 0xfffd);
    i += ok ? extra + 1 : 1;
  }
  return out;
}

struct Faces {
  Faces() {
    if (TTF_WasInit() == 0) {
      TTF_Init();
    }
    for (bool bold : {false, true}) {
      const auto bytes = frontend::embeddedFont(bold);
      SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
      face[bold ? 1 : 0] = rw != nullptr ? TTF_OpenFontRW(rw, 1, 24) : nullptr;
    }
  }
  ~Faces() {
    for (TTF_Font* f : face) {
      if (f != nullptr) {
        TTF_CloseFont(f);
      }
    }
  }
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;

  // The characters of `where`'s texts that either face lacks, each with the first text it is in.
  void expectCovers(const std::map<std::string, std::string>& textsByWhere) const {
    ASSERT_NE(face[0], nullptr) << TTF_GetError();
    ASSERT_NE(face[1], nullptr) << TTF_GetError();
    std::map<char32_t, std::string> missing;
    for (const auto& [text, where] : textsByWhere) {
      for (char32_t c : codePoints(text)) {
        if (c < 0x20 && c != 0) {
          continue;  // line breaks and tabs lay text out; they are never drawn
        }
        if (TTF_GlyphIsProvided32(face[0], c) == 0 || TTF_GlyphIsProvided32(face[1], c) == 0) {
          missing.emplace(c, where + ": \"" + text + "\"");
        }
      }
    }
    for (const auto& [c, first] : missing) {
      ADD_FAILURE() << "no glyph for U+" << std::hex << std::uppercase << static_cast<std::uint32_t>(c)
                    << " in " << first;
    }
  }

  TTF_Font* face[2] = {nullptr, nullptr};
};

TEST(EmbeddedFont, IsDejaVuSansCutDownInBothWeights) {
  const Faces faces;
  for (bool bold : {false, true}) {
    SCOPED_TRACE(bold ? "bold" : "regular");
    TTF_Font* f = faces.face[bold ? 1 : 0];
    ASSERT_NE(f, nullptr) << TTF_GetError();
    EXPECT_STREQ(TTF_FontFaceFamilyName(f), "DejaVu Sans");
    EXPECT_STREQ(TTF_FontFaceStyleName(f), bold ? "Bold" : "Book");
    const auto file =
        std::filesystem::path(CANDYWORKS_FONT_DIR) / (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
    EXPECT_LT(frontend::embeddedFont(bold).size() * 10, std::filesystem::file_size(file));
    // Far from the drawn set, so dropped by the cut.
    EXPECT_EQ(TTF_GlyphIsProvided32(f, 0x0416), 0) << "Cyrillic Zhe";
  }
}

// Every character written in the sources of what draws (printable ASCII always), whether in a
// literal or not: the same folders the build lists its characters from.
TEST(EmbeddedFont, HoldsEveryCharacterTheSourcesSpell) {
  std::map<std::string, std::string> texts;
  std::string ascii;
  for (char c = 0x20; c < 0x7f; ++c) {
    ascii += c;
  }
  texts.emplace(ascii, "printable ASCII");
  const std::filesystem::path src = std::filesystem::path(CANDYWORKS_SOURCE_DIR) / "src";
  int files = 0;
  for (const char* dir : {"engine", "platform", "game", "frontend", "app", "web"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
        continue;
      }
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        bool wide = false;
        for (char c : line) {
          wide = wide || static_cast<unsigned char>(c) >= 0x80;
        }
        if (wide) {
          texts.emplace(line, entry.path().lexically_relative(src).string() + ":" + std::to_string(number));
        }
      }
    }
  }
  ASSERT_GT(files, 100);
  Faces().expectCovers(texts);
}

// Every text on every screen the self-playing demo visits (the menu, the tutorial, the economy
// screen and its panels, a candy game, the chest, a rewarded ad...), the house ad over it, and the
// abbreviated form of amounts of every size: what the game composes at run time as well as what
// it spells.
TEST(EmbeddedFont, HoldsEveryCharacterTheDemoShows) {
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path() /
                   ("candyworks-font-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::map<std::string, std::string> texts;
  int screens = 0;
  {
    app::SessionOptions options;
    options.dataDir = dir / "data";
    options.seed = 7;
    options.simulatedClock = true;
    options.clockStart = 1'700'000'000;
    std::string error;
    const std::unique_ptr<app::Session> opened = app::Session::open(options, &error);
    ASSERT_NE(opened, nullptr) << error;
    app::Session& session = *opened;
    session.startGame();
    // Where the demo takes a screenshot, the test reads the screen's texts instead.
    app::Driver driver(session, [&](const std::string& file, std::string*) {
      ++screens;
      const std::string where = std::filesystem::path(file).stem().string();
      session.engine().scene().forEachObject([&](engine::GameObject& object) {
        for (const engine::Text* text : object.getComponents<engine::Text>()) {
          texts.emplace(text->text, where + " " + object.name());
        }
      });
      if (const auto ad = session.ads().onScreen()) {
        for (const std::string& text : {ad->title, ad->body, frontend::houseAdActionText(*ad)}) {
          texts.emplace(text, where + " house ad");
        }
      }
      return true;
    });
    app::DemoSettings settings;
    settings.screenshotDir = (dir / "screens").string();
    settings.candyGameSeconds = 20.0;
    std::ostringstream log;
    EXPECT_EQ(app::runDemo(session, driver, settings, log), 0) << log.str();
  }
  std::filesystem::remove_all(dir);
  EXPECT_GE(screens, 10);
  EXPECT_GT(texts.size(), 50u);
  for (int exponent = 0; exponent <= 72; ++exponent) {
    for (double mantissa : {1.0, 1.25, 9.99}) {
      texts.emplace(game::convertToAbbrForm(mantissa * std::pow(10.0, exponent)), "an abbreviated amount");
    }
  }
  Faces().expectCovers(texts);
}

}  // namespace
