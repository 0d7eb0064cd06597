// What the page is served with: the policy and the backend it names, the
// folder of a test build's interface, and the scripts that carry events.
#include <gtest/gtest.h>

#include <fstream>

#include "core/shell/asset_source.h"
#include "core/shell/page_messages.h"
#include "core/shell/page_policy.h"
#include "core/tests/support/temp_folder.h"

namespace tallowin {
namespace {

// An accepted origin is lowercased and loses a lone trailing slash. Anything beyond scheme, host
// and port is refused, because the origin is later pasted into the policy text: a space or
// semicolon in it would add sources or directives.
TEST(PagePolicy, TakesOnlyAPlainHttpOrHttpsOrigin) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"url":"https://abc.supabase.co"})", "https://abc.supabase.co"},
      {R"({"url":"https://ABC.Supabase.co/"})", "https://abc.supabase.co"},
      {R"({"url":"http://127.0.0.1:54321"})", "http://127.0.0.1:54321"},
      {R"({"url":null})", std::nullopt},
      {R"({})", std::nullopt},
      {"not json", std::nullopt},
      {R"({"url":"ftp://abc.example"})", std::nullopt},
      {R"({"url":"https://abc.example/rest"})", std::nullopt},
      {R"({"url":"https://abc.example; script-src *"})", std::nullopt},
      {R"({"url":"https://a b.example"})", std::nullopt},
      {R"({"url":"https://user@abc.example"})", std::nullopt},
      {R"({"url":"https://abc.example:99999x"})", std::nullopt},
      {R"({"url":"https://"})", std::nullopt},
  };
  for (const auto& [text, origin] : cases) EXPECT_EQ(backend_origin(text), origin) << text;
}

TEST(PagePolicy, ScriptsOnlyFromTheAppAndConnectionsOnlyToTheBackend) {
  const std::string hosted = content_security_policy("https://abc.supabase.co");
  // The whole policy is compared, so a change to any directive has to be made here too.
  EXPECT_EQ(hosted,
            "default-src 'none'; script-src 'self'; style-src 'self'; font-src 'self'; "
            "img-src 'self' data: blob: https://abc.supabase.co/storage/v1/; "
            "connect-src 'self' tallowin-ipc://localhost https://abc.supabase.co wss://abc.supabase.co; "
            "worker-src 'self'; object-src 'none'; frame-src 'none'; frame-ancestors 'none'; base-uri 'none'; "
            "form-action 'none'");
  // The WebSocket source follows the scheme of the backend: https gives wss, http gives ws, with
  // the port kept.
  const std::string local = content_security_policy("http://127.0.0.1:54321");
  EXPECT_NE(local.find("connect-src 'self' tallowin-ipc://localhost http://127.0.0.1:54321 ws://127.0.0.1:54321;"),
            std::string::npos);
  // The searched texts include the closing semicolon, which proves that nothing follows the
  // built-in sources when there is no backend.
  const std::string none = content_security_policy(std::nullopt);
  EXPECT_NE(none.find("img-src 'self' data: blob:;"), std::string::npos);
  EXPECT_NE(none.find("connect-src 'self' tallowin-ipc://localhost;"), std::string::npos);
}

TEST(PageTransport, EventsAndChannelMessagesStayInsideTheirScriptCall) {
  // A name or payload with quotes, a closing bracket or bytes that are not
  // UTF-8 cannot end the call early: each goes in as one JSON value.
  EXPECT_EQ(event_script("k1", "a\");alert(1);(\"", Json{{"text", "x</script>\xff"}}),
            R"(window.__TALLOWIN__&&window.__TALLOWIN__.__emit("k1","a\");alert(1);(\"",{"text":"x</script>\ufffd"}))");
  // Channel bytes travel as Base64 text: ff 00 41 becomes /wBB, so a zero byte in the middle does
  // not cut the message short.
  EXPECT_EQ(channel_script("k1", "ch\"", Bytes{0xff, 0x00, 0x41}),
            R"(window.__TALLOWIN__&&window.__TALLOWIN__.__channel("k1","ch\"","/wBB"))");
}

TEST(PageTransport, OnlyTheAppsOwnOriginIsItsPage) {
  EXPECT_TRUE(is_app_page("tallowin://app/index.html"));
  for (const char* uri : std::initializer_list<const char*>{"tallowin://app", "tallowin://apps/index.html",
                                                            "https://app/index.html", "", nullptr})
    EXPECT_FALSE(is_app_page(uri)) << (uri ? uri : "null");
}

TEST(FolderAssetSource, ServesKnownFilesInsideTheFolderOnly) {
  testing::TempFolder root;
  std::filesystem::create_directories(root / "dist/assets");
  std::ofstream(root / "dist/index.html") << "<html>";
  std::ofstream(root / "dist/assets/app.js") << "run()";
  std::ofstream(root / "dist/notes.xyz") << "?";
  // This file really exists beside the served folder, so refusing it below shows that the path was
  // rejected, not that the file was missing.
  std::ofstream(root / "secret.json") << "{}";
  const FolderAssetSource source(root / "dist");

  auto index = source.read("/");
  // Stops the test here on failure, since the next lines dereference the result.
  ASSERT_TRUE(index);
  EXPECT_EQ(std::string(index->bytes.begin(), index->bytes.end()), "<html>");
  EXPECT_EQ(index->media_type, "text/html; charset=utf-8");
  // A "." segment is harmless and resolves to the same file; only paths that leave the folder are
  // refused.
  auto script = source.read("/assets/./app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->media_type, "text/javascript; charset=utf-8");
  // The reasons differ: two paths climb out of the folder, one of them by way of a real subfolder;
  // notes.xyz exists but has no known media type; missing.js does not exist; and index.html lacks
  // the leading slash.
  for (const char* refused :
       {"/../secret.json", "/assets/../../secret.json", "/notes.xyz", "/missing.js", "index.html"})
    EXPECT_FALSE(source.read(refused)) << refused;
}

}  // namespace
}  // namespace tallowin
