/*
 * Holds the in-memory and the SQLite store to one contract, then checks what the SQLite store
 * adds: entries that survive reopening and a dying process, and one-line errors for unusable
 * places. The contract tests run once for each StoreKind, whose open function builds a store for a
 * folder. The fixture opens one store in its scratch folder, and a test may open more in
 * subfolders. The SQLite kind turns any line handed to its callback into a test failure, so the
 * contract also demands silence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include "platform/data_dir.h"
#include "platform/memory_key_value_store.h"
#include "platform/sqlite_key_value_store.h"
#include "scratch_dir.h"

namespace platform {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Entry = KeyValueStore::Entry;

// The behaviour every store shares, run against each implementation.
struct StoreKind {
  const char* name;
  // The memory kind ignores the folder, so a contract test may not rely on anything being on disk.
  std::function<std::unique_ptr<KeyValueStore>(const std::filesystem::path& dir)> open;
};

// Members are built in declaration order and destroyed in reverse: the folder exists before the
// store opens in it, and the store closes before the folder is removed. Swapping the two would
// break both.
class KeyValueStoreContract : public ::testing::TestWithParam<StoreKind> {
 protected:
  test_support::ScratchDir dir_;
  std::unique_ptr<KeyValueStore> store_ = GetParam().open(dir_.path());
};

TEST_P(KeyValueStoreContract, AbsentKeysGiveTheDefault) {
  EXPECT_FALSE(store_->has("highScore"));
  EXPECT_EQ(store_->get("highScore"), std::nullopt);
  EXPECT_EQ(store_->getInt("musicEnabled", 1), 1);
  EXPECT_EQ(store_->getString("highScore", "0"), "0");
  EXPECT_TRUE(store_->keys().empty());
}

// The fallbacks -7 and "dflt" are never stored by a case, so reading one back proves the entry is
// of the other kind. After setString("k", "42"), getInt must give -7, not 42.
TEST_P(KeyValueStoreContract, IntegerAndStringEntriesStayApart) {
  struct Case {
    const char* what;
    std::function<void(KeyValueStore&)> write;
    std::int64_t intRead;    // getInt(key, -7)
    std::string stringRead;  // getString(key, "dflt")
    std::optional<Entry> entry;
  };
  const Case cases[] = {
      {"integer", [](auto& s) { s.setInt("k", 42); }, 42, "dflt", Entry{std::int64_t{42}}},
      {"string", [](auto& s) { s.setString("k", "abc"); }, -7, "abc", Entry{std::string("abc")}},
      // A digit string is still a string: no conversion between the two kinds.
      {"digit string", [](auto& s) { s.setString("k", "42"); }, -7, "42", Entry{std::string("42")}},
      {"empty string", [](auto& s) { s.setString("k", ""); }, -7, "", Entry{std::string()}},
      {"string replaced by integer",
       [](auto& s) {
         // A write replaces the entry whatever its kind was, so the key must be listed once and
         // the old string must be gone.
         s.setString("k", "1.5");
         s.setInt("k", 3);
       },
       3, "dflt", Entry{std::int64_t{3}}},
      {"integer replaced by string",
       [](auto& s) {
         s.setInt("k", 3);
         s.setString("k", "x");
       },
       -7, "x", Entry{std::string("x")}},
      {"lowest integer", [](auto& s) { s.setInt("k", std::numeric_limits<std::int64_t>::min()); },
       std::numeric_limits<std::int64_t>::min(), "dflt", Entry{std::numeric_limits<std::int64_t>::min()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own subfolder, named after it, so the "k" of one case cannot be seen by
    // the next. The subfolder does not exist yet, so the SQLite store has to make it.
    auto store = GetParam().open(dir_.path() / c.what);
    c.write(*store);
    EXPECT_TRUE(store->has("k"));
    EXPECT_EQ(store->getInt("k", -7), c.intRead);
    EXPECT_EQ(store->getString("k", "dflt"), c.stringRead);
    EXPECT_EQ(store->get("k"), c.entry);
    EXPECT_THAT(store->keys(), ElementsAre("k"));
  }
}

TEST_P(KeyValueStoreContract, KeysAndValuesAreStoredVerbatim) {
  // Keys reach the store from the automation driver's scripts, so text that looks like SQL,
  // embedded NUL bytes and non-ASCII must come back unchanged and touch nothing else.
  const std::string hostile = "x'); DROP TABLE entries; --";
  // The length is needed: built from the literal alone, the string would end at the NUL and hold
  // just "a".
  const std::string withNul("a\0b", 3);
  store_->setString(hostile, hostile);
  store_->setString(withNul, withNul);
  store_->setString("pâtisserie", "🍬");
  // The empty string is a valid key like any other.
  store_->setInt("", 5);
  EXPECT_EQ(store_->getString(hostile), hostile);
  EXPECT_EQ(store_->getString(withNul), withNul);
  // A store that cut keys at the NUL would have filed the entry under "a".
  EXPECT_FALSE(store_->has("a"));
  EXPECT_EQ(store_->getString("pâtisserie"), "🍬");
  EXPECT_EQ(store_->getInt(""), 5);
  EXPECT_EQ(store_->keys().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, KeyValueStoreContract,
    ::testing::Values(StoreKind{"Memory",
                                [](const auto&) { return std::make_unique<MemoryKeyValueStore>(); }},
                      StoreKind{"Sqlite",
                                [](const std::filesystem::path& dir) {
                                  std::string error;
                                  auto store = SqliteKeyValueStore::openInDataDir(
                                      dir, [](const std::string& line) { ADD_FAILURE() << line; }, &error);
                                  // EXPECT rather than ASSERT, because a fatal assertion returns
                                  // no value and this function must return a store.
                                  EXPECT_NE(store, nullptr) << error;
                                  return store;
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteKeyValueStore, EntriesSurviveReopening) {
  test_support::ScratchDir dir;
  {
    auto store = SqliteKeyValueStore::openInDataDir(dir.path() / "data", {}, nullptr);
    ASSERT_NE(store, nullptr);
    store->setString("highScore", "1.5e+20");
    store->setInt("musicEnabled", 0);
    store->setInt("tutorialCompleted", 1);
    store->setInt("tutorialCompleted", 0);
  }
  // The block above has destroyed the first store, so these values can only come from the file.
  auto reopened = SqliteKeyValueStore::openInDataDir(dir.path() / "data", {}, nullptr);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->file(), dir.path() / "data" / "local.db");
  EXPECT_EQ(reopened->get("highScore"), Entry{std::string("1.5e+20")});
  EXPECT_EQ(reopened->get("musicEnabled"), Entry{std::int64_t{0}});
  EXPECT_EQ(reopened->get("tutorialCompleted"), Entry{std::int64_t{0}});
  // ElementsAre checks the order too; here the order of first writing and the alphabetical order
  // are the same.
  EXPECT_THAT(reopened->keys(), ElementsAre("highScore", "musicEnabled", "tutorialCompleted"));
}

TEST(SqliteKeyValueStore, EachWriteIsOnDiskWithoutClosing) {
  // A process that dies right after a write (no destructor, no close) still leaves it behind.
  test_support::ScratchDir dir;
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // release() gives up ownership, so nothing closes the store. Leaving through _exit also keeps
    // the child from unwinding, which would run its copy of the scratch folder's destructor and
    // delete the files the parent is about to read.
    SqliteKeyValueStore* store = SqliteKeyValueStore::open(dir.path() / "local.db", {}, nullptr).release();
    if (store == nullptr) {
      ::_exit(1);
    }
    store->setString("candiesSold", "1234");
    store->setInt("soundEnabled", 0);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Exit status 1 means the child could not open its store; checking that first keeps such a
  // failure from looking like lost writes.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto store = SqliteKeyValueStore::open(dir.path() / "local.db", {}, nullptr);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->getString("candiesSold"), "1234");
  EXPECT_EQ(store->getInt("soundEnabled", 1), 0);
}

TEST(SqliteKeyValueStore, UnusableLocationIsAClearError) {
  test_support::ScratchDir dir;
  const auto plainFile = dir.path() / "plain";
  std::ofstream(plainFile) << "x";
  const auto notADatabase = dir.path() / "garbage.db";
  // 4096 letters carry no SQLite header; the size check at the end shows that the refused file was
  // neither truncated nor extended.
  std::ofstream(notADatabase) << std::string(4096, 'g');
  std::filesystem::create_directory(dir.path() / "folder.db");

  const std::filesystem::path files[] = {
      plainFile / "local.db",   // its folder cannot be made
      notADatabase,             // not an SQLite file; left untouched
      dir.path() / "folder.db"  // a folder where the file should be
  };
  for (const auto& file : files) {
    std::string error;
    EXPECT_EQ(SqliteKeyValueStore::open(file, {}, &error), nullptr) << file;
    EXPECT_THAT(error, HasSubstr(file.parent_path().string())) << file;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  EXPECT_EQ(std::filesystem::file_size(notADatabase), 4096u);
}

}  // namespace
}  // namespace platform
