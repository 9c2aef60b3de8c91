// The asset table lookup, its fall-backs, decompression, content types, the
// window action allow-list and the content security policy.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets.h"
#include "shell/shell.h"
#include "shell/window_actions.h"

namespace quellmar {
namespace {

std::vector<unsigned char> pack(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

class AssetTableTest : public ::testing::Test {
 protected:
  const std::string page = "<html>page</html>";
  const std::string guide = "<html>guide</html>";
  const std::string docs = "<html>docs</html>";
  std::vector<unsigned char> packed_page = pack(page), packed_guide = pack(guide), packed_docs = pack(docs);
  std::vector<EmbeddedAsset> files{
      {"/index.html", "text/html", packed_page, page.size()},
      {"/guide.html", "text/html", packed_guide, guide.size()},
      {"/docs/index.html", "text/html", packed_docs, docs.size()},
  };
  AssetTable table{files};

  std::string served(std::string_view path) {
    const EmbeddedAsset* asset = find_asset(table, path);
    if (asset == nullptr) return "<none>";
    auto body = decompress_asset(*asset);
    return body ? *body : body.error();
  }
};

TEST_F(AssetTableTest, RequestsAreAnsweredByThePathOrItsFallBacksInOrder) {
  struct Case {
    std::string_view path;
    const std::string& expected;
  } cases[] = {
      {"/index.html", page},   {"/guide.html", guide}, {"/guide", guide},     {"/docs", docs},
      {"/docs/", docs},        {"/nothing", page},     {"/assets/x.js", page}, {"", page},
      {"/", page},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(served(c.path), c.expected) << "path " << c.path;
  }
}

TEST_F(AssetTableTest, ATableWithoutTheMainPageHasNoAnswerForUnknownPaths) {
  files.erase(files.begin());
  table = AssetTable{files};
  EXPECT_EQ(served("/nothing"), "<none>");
  EXPECT_EQ(served("/guide"), guide);
}

TEST_F(AssetTableTest, ADamagedStreamIsReportedNotServed) {
  std::vector<unsigned char> broken = packed_page;
  broken.resize(broken.size() / 2);
  EmbeddedAsset asset{"/index.html", "text/html", broken, page.size()};
  auto body = decompress_asset(asset);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error(), "The embedded file /index.html is damaged.");
  EmbeddedAsset wrong_size{"/index.html", "text/html", packed_page, page.size() + 1};
  EXPECT_FALSE(decompress_asset(wrong_size));
}

TEST(ContentTypeTest, FilesAreServedWithTheTypeOfTheirExtension) {
  struct Case {
    std::string_view path, type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-CZVrufB_.js", "text/javascript"},
      {"/assets/index-D4wInM5j.css", "text/css"},
      {"/assets/quellmar-mark-Ci8VYnf5.png", "image/png"},
      {"/assets/inter-latin-Dx4kXJAl.woff2", "font/woff2"},
      {"/mark.svg", "image/svg+xml"},
      {"/README", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

TEST(CacheControlTest, OnlyFilesTheBuildHashedMayBeKept) {
  struct Case {
    std::string_view path;
    bool content_hashed;
    std::string_view policy;
  } cases[] = {
      {"/index.html", false, "no-store"},
      {"/assets/index-CZVrufB_.js", true, "max-age=31536000, immutable"},
      {"/assets/inter-latin-Dx4kXJAl.woff2", true, "max-age=31536000, immutable"},
      // The placeholder page's unhashed files, and a name that only looks hashed.
      {"/assets/placeholder.css", false, "no-store"},
      {"/assets/placeholder.js", false, "no-store"},
      {"/assets/index-D4wInM5j.css", false, "no-store"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cache_control_for(EmbeddedAsset{c.path, content_type_for(c.path), {}, 0, c.content_hashed}), c.policy)
        << c.path;
  }
}

TEST(WindowActionTest, OnlyTheFiveGrantedActionsPass) {
  EXPECT_EQ(parse_window_action("plugin:window|minimize"), WindowAction::minimize);
  EXPECT_EQ(parse_window_action("plugin:window|toggle_maximize"), WindowAction::toggle_maximize);
  EXPECT_EQ(parse_window_action("plugin:window|is_maximized"), WindowAction::is_maximized);
  EXPECT_EQ(parse_window_action("plugin:window|close"), WindowAction::close);
  EXPECT_EQ(parse_window_action("plugin:window|start_dragging"), WindowAction::start_dragging);
  for (std::string_view refused : {"plugin:window|hide", "plugin:window|set_size", "plugin:window|Minimize",
                                   "plugin:window|minimize ", "plugin:webview|create", "plugin:event|emit"}) {
    auto action = parse_window_action(refused);
    ASSERT_FALSE(action) << refused;
    EXPECT_EQ(action.error(), "Command " + std::string(refused) + " not allowed");
  }
  EXPECT_TRUE(is_shell_call("plugin:window|hide"));
  EXPECT_FALSE(is_shell_call("snapshot"));
  EXPECT_EQ(command_not_found("export"), "Command export not found");
}

TEST(ContentSecurityPolicyTest, ThePolicyListsEveryDirectiveInOrderWithTheBridgeHash) {
  EXPECT_EQ(content_security_policy("abc="),
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src 'self' ipc: ipc://localhost; object-src 'none'; frame-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  // An https page names its origin in full: 'self' would admit wss: to the same host.
  EXPECT_EQ(content_security_policy("abc=", "https://quellmar.localhost"),
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; connect-src https://quellmar.localhost ipc: ipc://localhost; object-src 'none'; "
            "frame-src 'none'; base-uri 'none'; form-action 'none'");
}

}  // namespace
}  // namespace quellmar
