// The tables the build packs (the program's page, the placeholder page and a small
// fixture): a file is kept by the web view only when the page's build hashed its name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "shell/assets.h"
#include "shell/page_files.h"
#include "shell/sha256.h"

namespace quellmar {
extern const AssetTable PLACEHOLDER_PAGE_FILES;
extern const AssetTable HASHED_FIXTURE_FILES;

namespace {

constexpr std::string_view KEPT = "max-age=31536000, immutable";
constexpr std::string_view ASKED_ANEW = "no-store";

// The hash as the page's build writes it into a name: eight characters of the
// bytes' SHA-256 in URL-safe base64, with "_" for "-".
std::string content_hash(const std::string& bytes) {
  std::string hash = base64_sha256(bytes).substr(0, 8);
  std::replace(hash.begin(), hash.end(), '+', '_');  // "-" in URL-safe base64, then "_"
  std::replace(hash.begin(), hash.end(), '/', '_');
  return hash;
}

// "/assets/index-CZVrufB_.js" -> "CZVrufB_": after the last hyphen, before the extension.
std::string_view name_hash(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t hyphen = name.rfind('-');
  std::size_t dot = name.rfind('.');
  if (hyphen == std::string_view::npos || dot == std::string_view::npos || dot < hyphen) {
    return {};
  }
  return name.substr(hyphen + 1, dot - hyphen - 1);
}

const EmbeddedAsset* exactly(const AssetTable& table, std::string_view path) {
  for (const EmbeddedAsset& asset : table.files) {
    if (asset.path == path) {
      return &asset;
    }
  }
  return nullptr;
}

TEST(EmbeddedTablesTest, EveryKeptFileIsNamedByTheHashOfItsBytes) {
  for (const AssetTable* table : {&PAGE_FILES, &PLACEHOLDER_PAGE_FILES, &HASHED_FIXTURE_FILES}) {
    for (const EmbeddedAsset& asset : table->files) {
      if (cache_control_for(asset) != KEPT) {
        continue;
      }
      auto bytes = decompress_asset(asset);
      ASSERT_TRUE(bytes) << bytes.error();
      EXPECT_EQ(name_hash(asset.path), content_hash(*bytes)) << asset.path;
    }
  }
}

TEST(EmbeddedTablesTest, ThePlaceholderPageIsAlwaysAskedForAnew) {
  ASSERT_NE(exactly(PLACEHOLDER_PAGE_FILES, "/assets/placeholder.css"), nullptr);
  ASSERT_NE(exactly(PLACEHOLDER_PAGE_FILES, "/assets/placeholder.js"), nullptr);
  for (const EmbeddedAsset& asset : PLACEHOLDER_PAGE_FILES.files) {
    EXPECT_EQ(cache_control_for(asset), ASKED_ANEW) << asset.path;
  }
}

TEST(EmbeddedTablesTest, TheBuiltPageKeepsEveryAssetButNotThePageItself) {
#if !QUELLMAR_PAGE_IS_BUILT
  GTEST_SKIP() << "this build carries the placeholder page";
#endif
  const EmbeddedAsset* index = exactly(PAGE_FILES, "/index.html");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(cache_control_for(*index), ASKED_ANEW);
  EXPECT_EQ(exactly(PAGE_FILES, "/hashed-names.txt"), nullptr) << "the build's list is not part of the page";
  int assets = 0;
  for (const EmbeddedAsset& asset : PAGE_FILES.files) {
    if (asset.path.starts_with("/assets/")) {
      ++assets;
      EXPECT_EQ(cache_control_for(asset), KEPT) << asset.path;
    }
  }
  EXPECT_GT(assets, 0);
}

TEST(EmbeddedTablesTest, OnlyTheNamesInTheBuildsListAreKept) {
  struct Case {
    std::string_view path, policy;
  } cases[] = {
      {"/index.html", ASKED_ANEW},
      {"/assets/app-T2BtPHQN.js", KEPT},
      {"/assets/look-Ab12Cd34.js", ASKED_ANEW},  // looks hashed, but the build did not name it
  };
  for (const Case& c : cases) {
    const EmbeddedAsset* asset = exactly(HASHED_FIXTURE_FILES, c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(cache_control_for(*asset), c.policy) << c.path;
  }
  EXPECT_EQ(HASHED_FIXTURE_FILES.files.size(), std::size(cases)) << "the list itself is not packed";
}

}  // namespace
}  // namespace quellmar
