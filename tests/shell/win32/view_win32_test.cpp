// The WebView2 glue, run for real against stand-ins of the SDK's interfaces: what it asks of the
// web view, how it answers the page's requests and calls, and how it keeps the page alive.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_webview2.h"
#include "platform/windows_text.h"
#include "shell/assets.h"
#include "shell/channel_protocol.h"
#include "shell/win32/loader_win32.h"
#include "shell/win32/view_win32.h"
#include "shell/window_actions.h"

namespace quellmar {
extern const AssetTable HASHED_FIXTURE_FILES;

namespace {

using fake::FakeEnvironment;
using fake::Response;

constexpr const char* POLICY = "default-src 'self'; script-src 'self' 'sha256-test'";
const std::wstring PAGE = std::wstring(WEBVIEW2_ORIGIN) + L"index.html";

// The window's message loop as far as the glue sees it: tasks queued from any thread, run when the
// test drains them on its own.
struct UiQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
  }
  void drain() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
  }
};

class WebViewHostTest : public ::testing::Test {
 protected:
  void make(bool newer = true, AssetTable files = HASHED_FIXTURE_FILES) {
    environment = ComRef<FakeEnvironment>::adopt(new FakeEnvironment(newer));
    WebViewHostSettings settings;
    settings.user_data_folder = L"C:\\unused";
    settings.page_files = files;
    settings.policy = POLICY;
    settings.bridge_script = "window.bridgeRan = true;";
    settings.post_to_ui = [queue = queue](std::function<void()> task) { queue->post(std::move(task)); };
    WebViewHost::Events events;
    events.call = [this](ShellCall& call) {
      calls.push_back(call.name);
      if (on_call) on_call(call);
    };
    events.failed = [this](std::string text) { failures.push_back(std::move(text)); };
    host = std::make_unique<WebViewHost>(nullptr, std::move(settings), std::move(events));
  }
  // The web view made and the bridge in place: the page is loading.
  void open_page(bool newer = true) {
    make(newer);
    host->start_with(environment.get());
    environment->finish_controller(S_OK);
    view()->finish_bridge_script(S_OK);
  }
  fake::FakeWebView* view() { return environment->view.get(); }
  // What the page received, each as JSON.
  std::vector<nlohmann::json> posted() {
    std::vector<nlohmann::json> out;
    for (const std::wstring& text : view()->posted_json) out.push_back(nlohmann::json::parse(narrow(text)));
    return out;
  }
  void call_from_page(const std::string& text, const std::wstring& source = PAGE) {
    view()->message(source, widen(text));
  }

  std::shared_ptr<UiQueue> queue = std::make_shared<UiQueue>();
  ComRef<FakeEnvironment> environment;
  std::unique_ptr<WebViewHost> host;
  std::vector<std::string> calls;
  std::vector<std::string> failures;
  std::function<void(ShellCall&)> on_call;
};

TEST_F(WebViewHostTest, TheFirstNavigationWaitsUntilTheBridgeIsAdded) {
  make();
  host->set_bounds(RECT{0, 0, 800, 600});
  host->start_with(environment.get());
  ASSERT_TRUE(environment->controller_pending());
  environment->finish_controller(S_OK);
  ASSERT_EQ(view()->scripts.size(), 1u);
  EXPECT_EQ(view()->scripts[0], L"window.bridgeRan = true;");
  EXPECT_TRUE(view()->navigations.empty()) << "navigated before the bridge script was in place";
  ASSERT_TRUE(view()->bridge_script_pending());
  view()->finish_bridge_script(S_OK);
  EXPECT_EQ(view()->navigations, std::vector<std::wstring>{PAGE});
  EXPECT_TRUE(failures.empty());

  const auto& controller = *environment->controller.get();
  ASSERT_TRUE(controller.bounds.has_value());
  EXPECT_EQ(controller.bounds->right, 800);
  EXPECT_EQ(controller.bounds->bottom, 600);
  ASSERT_TRUE(controller.background.has_value());
  EXPECT_EQ(controller.background->A, 255);
  EXPECT_EQ(controller.background->R, 0x0d);
  EXPECT_EQ(controller.background->G, 0x0e);
  EXPECT_EQ(controller.background->B, 0x12);
  const auto& settings = view()->settings->record;
  EXPECT_EQ(settings.zoom_control, false);
  EXPECT_EQ(settings.status_bar, false);
  EXPECT_EQ(settings.dev_tools, false);
  EXPECT_EQ(settings.browser_accelerator_keys, false);
  EXPECT_EQ(settings.default_script_dialogs, false);
  ASSERT_EQ(view()->filters.size(), 1u);
  EXPECT_EQ(view()->filters[0].uri, L"*");
  EXPECT_EQ(view()->filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_EQ(view()->filters[0].kinds, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
}

TEST_F(WebViewHostTest, FailuresToMakeTheWebViewOrAddTheBridgeAreReported) {
  make();
  host->start_with(environment.get());
  environment->finish_controller(E_ACCESSDENIED);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("The web view cannot be made: ")) << failures[0];
  EXPECT_NE(failures[0].find("(os error 5)"), std::string::npos) << failures[0];

  failures.clear();
  make();
  host->start_with(environment.get());
  environment->finish_controller(S_OK);
  view()->finish_bridge_script(E_FAIL);
  EXPECT_TRUE(view()->navigations.empty());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("The web view cannot take the page's bridge: ")) << failures[0];
}

void expect_served(const Response& response, const EmbeddedAsset& asset) {
  EXPECT_EQ(response.status, 200) << asset.path;
  EXPECT_EQ(response.body, decompress_asset(asset).value()) << asset.path;
  EXPECT_EQ(response.header(L"Content-Type"), widen(asset.content_type)) << asset.path;
  EXPECT_EQ(response.header(L"Content-Security-Policy"), widen(POLICY)) << asset.path;
  EXPECT_EQ(response.header(L"Cache-Control"), widen(cache_control_for(asset))) << asset.path;
  EXPECT_EQ(response.header(L"X-Content-Type-Options"), L"nosniff") << asset.path;
}

TEST_F(WebViewHostTest, EveryPageFileIsServedFromTheTableWithThePolicy) {
  open_page();
  ASSERT_GE(HASHED_FIXTURE_FILES.files.size(), 3u);
  for (const EmbeddedAsset& asset : HASHED_FIXTURE_FILES.files) {
    auto response = view()->request(std::wstring(WEBVIEW2_ORIGIN) + widen(asset.path.substr(1)));
    ASSERT_TRUE(response.has_value()) << asset.path;
    expect_served(*response, asset);
  }
  // The one hashed file may be kept; the page itself never.
  EXPECT_NE(cache_control_for(*find_asset(HASHED_FIXTURE_FILES, "/assets/app-T2BtPHQN.js")),
            cache_control_for(*find_asset(HASHED_FIXTURE_FILES, "/index.html")));
}

TEST_F(WebViewHostTest, OtherAddressesAreAnsweredByTheTableOrRefused) {
  open_page();
  const EmbeddedAsset& index = *find_asset(HASHED_FIXTURE_FILES, "/index.html");
  const EmbeddedAsset& script = *find_asset(HASHED_FIXTURE_FILES, "/assets/app-T2BtPHQN.js");
  struct Case {
    const wchar_t* uri;
    const EmbeddedAsset* served;  // null: refused
  } cases[] = {
      {L"https://quellmar.localhost/", &index},
      {L"https://quellmar.localhost/interview/step", &index},  // a route of the page falls back to it
      {L"https://quellmar.localhost/assets/app-T2BtPHQN.js?v=2#top", &script},
      {L"https://quellmar.localhost/assets/app%2DT2BtPHQN.js", &script},
      {L"https://example.com/index.html", nullptr},
      {L"http://quellmar.localhost/index.html", nullptr},
      {L"https://quellmar.localhost.example.com/index.html", nullptr},
      {L"http://127.0.0.1:8080/", nullptr},
      {L"file:///C:/Windows/win.ini", nullptr},
  };
  for (const Case& c : cases) {
    auto response = view()->request(c.uri);
    ASSERT_TRUE(response.has_value()) << narrow(c.uri) << " went on unanswered";
    if (c.served != nullptr) {
      expect_served(*response, *c.served);
    } else {
      EXPECT_EQ(response->status, 403) << narrow(c.uri);
      EXPECT_FALSE(response->has_body) << narrow(c.uri);
    }
  }
  EXPECT_FALSE(view()->request(L"data:text/plain,hello").has_value()) << "the page's own data: bytes were refused";
}

TEST_F(WebViewHostTest, AnAnswerThatCannotBeMadeIsARefusalNeverLetThrough) {
  open_page();
  struct Case {
    const char* name;
    std::function<bool(int, bool)> refuses;
  } cases[] = {
      {"a page file", [](int status, bool) { return status == 200; }},
      {"every answer", [](int, bool) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment->refuses_response = c.refuses;
    for (const wchar_t* uri : {PAGE.c_str(), L"https://quellmar.localhost/assets/app-T2BtPHQN.js",
                               L"https://quellmar.localhost/missing.png", L"https://example.com/"}) {
      auto response = view()->request(uri);
      ASSERT_TRUE(response.has_value()) << narrow(uri) << " went on unanswered";
      EXPECT_EQ(response->status, 403) << narrow(uri);
      EXPECT_FALSE(response->has_body) << narrow(uri);
    }
  }
  EXPECT_TRUE(failures.empty());
}

TEST_F(WebViewHostTest, AWebViewThatCannotMakeARefusalIsNotMade) {
  make();
  environment->refuses_response = [](int, bool) { return true; };
  host->start_with(environment.get());
  EXPECT_FALSE(environment->controller_pending());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "The web view cannot be made: it cannot answer the page's requests: " + system_text(E_OUTOFMEMORY));
}

TEST_F(WebViewHostTest, AHandlerOrFilterTheWebViewRefusesEndsTheStart) {
  struct Case {
    std::set<std::wstring> refused;
    const char* what;  // none: the start goes on
  } cases[] = {
      {{L"NavigationStarting"}, "keep the page at its origin (NavigationStarting)"},
      {{L"NewWindowRequested"}, "refuse new windows (NewWindowRequested)"},
      {{L"ProcessFailed"}, "watch the page's process (ProcessFailed)"},
      {{L"ScriptDialogOpening"}, "show the page's questions (ScriptDialogOpening)"},
      {{L"WebResourceRequested"}, "serve the page's files (WebResourceRequested)"},
      {{L"WebMessageReceived"}, "take the page's calls (WebMessageReceived)"},
      {{L"ContextMenuRequested"}, "trim the context menu (ContextMenuRequested)"},
      {{L"AddWebResourceRequestedFilterWithRequestSourceKinds", L"AddWebResourceRequestedFilter"},
       "see every request (the resource filter)"},
      // The older filter stands in for a newer one the runtime refuses.
      {{L"AddWebResourceRequestedFilterWithRequestSourceKinds"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(*c.refused.begin()));
    failures.clear();
    make();
    view()->refused = c.refused;
    host->start_with(environment.get());
    environment->finish_controller(S_OK);
    if (c.what == nullptr) {
      EXPECT_TRUE(failures.empty());
      ASSERT_EQ(view()->filters.size(), 1u);
      EXPECT_FALSE(view()->filters[0].kinds.has_value());
      continue;
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], std::string("The web view refused to let the program ") + c.what + ": " +
                               system_text(E_ACCESSDENIED));
    EXPECT_TRUE(view()->scripts.empty()) << "the page was to be loaded without its handler";
    EXPECT_TRUE(view()->navigations.empty());
  }
}

TEST_F(WebViewHostTest, APathWithoutAFileOrFallbackIsNotFound) {
  const EmbeddedAsset only[] = {*find_asset(HASHED_FIXTURE_FILES, "/assets/app-T2BtPHQN.js")};
  make(true, AssetTable{only});
  host->start_with(environment.get());
  environment->finish_controller(S_OK);
  view()->finish_bridge_script(S_OK);
  auto response = view()->request(L"https://quellmar.localhost/index.html");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 404);
  EXPECT_FALSE(response->has_body);
  EXPECT_EQ(response->header(L"Content-Security-Policy"), widen(POLICY));
}

TEST_F(WebViewHostTest, OnlyNavigationsAtOurOriginGoOnAndNoWindowOpens) {
  open_page();
  EXPECT_TRUE(view()->navigation(PAGE));
  EXPECT_TRUE(view()->navigation(L"https://quellmar.localhost/index.html#interview"));
  for (const wchar_t* away : {L"https://example.com/", L"https://quellmar.localhost.example.com/", L"http://quellmar.localhost/",
                              L"file:///C:/", L"javascript:alert(1)"}) {
    EXPECT_FALSE(view()->navigation(away)) << narrow(away);
  }
  EXPECT_TRUE(view()->new_window(L"https://example.com/"));
  EXPECT_TRUE(view()->new_window(PAGE));
}

TEST_F(WebViewHostTest, ACallIsDispatchedAndAnsweredOnceOnTheWindowsThread) {
  open_page();
  nlohmann::json seen_args;
  on_call = [&](ShellCall& call) {
    seen_args = call.args;
    ShellReply reply = std::move(call.reply);
    reply(true, R"({"n":1})");
    reply(true, R"({"n":2})");  // a second answer is dropped
  };
  call_from_page(R"({"id":"page-a:1","command":"snapshot","args":{"x":1}})");
  ASSERT_EQ(calls, std::vector<std::string>{"snapshot"});
  EXPECT_EQ(seen_args, nlohmann::json::parse(R"({"x":1})"));
  EXPECT_TRUE(view()->posted_json.empty()) << "a reply was sent before the window's loop ran";
  queue->drain();
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(view()->posted_json[0], LR"({"id":"page-a:1","envelope":{"ok":true,"value":{"n":1}}})");
}

TEST_F(WebViewHostTest, AReplyFromAnotherThreadReachesThePageOnce) {
  open_page();
  std::thread worker;
  on_call = [&](ShellCall& call) {
    worker = std::thread([reply = std::move(call.reply)] {
      reply(false, json_string("busy"));
      reply(true, "1");
    });
  };
  call_from_page(R"({"id":"page-a:2","command":"start_session","args":{}})");
  ASSERT_TRUE(worker.joinable());
  worker.join();
  EXPECT_TRUE(view()->posted_json.empty()) << "the web view was called from another thread";
  queue->drain();
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0], nlohmann::json::parse(R"({"id":"page-a:2","envelope":{"ok":false,"error":"busy"}})"));
}

TEST_F(WebViewHostTest, ACallNobodyAnswersIsRejectedAndARefusedOneAnsweredOnItsId) {
  open_page();
  call_from_page(R"({"id":"p:1","command":"snapshot"})");  // the handler lets the reply go
  call_from_page(R"({"id":"p:2","command":"snapshot","args":[1]})");
  call_from_page(R"({"id":"p:3","args":{}})");
  queue->drain();
  const auto replies = posted();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["id"], "p:1");
  EXPECT_EQ(replies[0]["envelope"]["error"], "Command snapshot was not answered");
  EXPECT_EQ(replies[1]["id"], "p:2");
  EXPECT_EQ(replies[1]["envelope"]["ok"], false);
  EXPECT_NE(replies[1]["envelope"]["error"].get<std::string>().find("the arguments must be an object"),
            std::string::npos);
  EXPECT_EQ(replies[2]["envelope"]["error"], "A call must name its command.");
  EXPECT_EQ(calls, std::vector<std::string>{"snapshot"});
}

TEST_F(WebViewHostTest, MessagesNotFromOurPageOrWithoutAnIdAreIgnored) {
  open_page();
  const std::string good = R"({"id":"p:1","command":"snapshot","args":{}})";
  call_from_page(good, L"https://example.com/");
  call_from_page(good, L"https://quellmar.localhost.example.com/index.html");
  call_from_page(good, L"about:blank");
  call_from_page(R"({"command":"snapshot","args":{}})");
  call_from_page(R"({"id":7,"command":"snapshot","args":{}})");
  call_from_page("not json");
  view()->message(PAGE, widen(good), /*as_string=*/false);  // posted as an object, not as text
  queue->drain();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(view()->posted_json.empty());
}

TEST_F(WebViewHostTest, AWindowActionOutsideTheGrantedOnesIsRefused) {
  open_page();
  std::vector<WindowAction> done;
  on_call = [&](ShellCall& call) {
    auto window_call = [&](ShellCall& shell_call) {
      auto action = window_action_for(shell_call.name, shell_call.args, "main");
      if (!action) {
        shell_call.reply(false, json_string(action.error()));
        return;
      }
      done.push_back(*action);
      shell_call.reply(true, "");
    };
    route_call(call, window_call, [](ShellCall&) { return false; });
  };
  call_from_page(R"({"id":"p:1","command":"plugin:window|hide","args":{"label":"main"}})");
  call_from_page(R"({"id":"p:2","command":"plugin:window|minimize","args":{"label":"main"}})");
  queue->drain();
  const auto replies = posted();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["envelope"]["error"], "Command plugin:window|hide not allowed");
  EXPECT_EQ(replies[1]["envelope"], nlohmann::json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(done, std::vector<WindowAction>{WindowAction::minimize});
}

TEST_F(WebViewHostTest, PiecesCrossAsTheSameWhenThePageHoldsThem) {
  open_page();
  on_call = [&](ShellCall& call) {
    call.reply_pieces(ComposedJson::object({{"a", ComposedJson::piece("k1", std::make_shared<const std::string>("1"))}}));
  };
  call_from_page(R"({"id":"p:1","command":"snapshot","args":{}})");
  queue->drain();
  ASSERT_EQ(posted().size(), 1u);
  const auto first = posted()[0]["envelope"];
  ASSERT_TRUE(first.contains("composed")) << first.dump();
  const auto id = first["composed"]["id"].get<std::uint64_t>();
  call_from_page(R"({"id":"p:2","command":"snapshot","args":{},"held":)" + std::to_string(id) + "}");
  queue->drain();
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[1]["envelope"], nlohmann::json({{"ok", true}, {"same", id}}));
}

TEST_F(WebViewHostTest, AGonePageIsLoadedAgainABusyOneWaitedForAndAGoneBrowserEndsTheRun) {
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    const char* name;
    bool reloads;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, "page process exited", true},
      // Raised every few seconds while a long script or a busy machine holds the page up.
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, "page unresponsive", false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, "GPU process exited", false},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, "frame process exited", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_page();
    for (int again = 0; again < 3; ++again) view()->process_failed(c.kind);
    EXPECT_EQ(view()->navigations.size(), c.reloads ? 4u : 1u);
    EXPECT_EQ(view()->navigations.back(), PAGE);
    EXPECT_TRUE(failures.empty());
  }
  open_page();
  view()->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_EQ(view()->navigations.size(), 1u);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("browser process ended"), std::string::npos) << failures[0];
}

TEST_F(WebViewHostTest, TheContextMenuKeepsOnlyItsEditingItemsOverATextFieldOrASelection) {
  using Names = std::vector<std::wstring>;
  const auto separator = fake::MenuEntry{L"", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR};
  auto menu = [&](const Names& names) {
    std::vector<fake::MenuEntry> items;
    for (const std::wstring& name : names) {
      items.push_back(name == L"-" ? separator : fake::MenuEntry{name});
    }
    return items;
  };
  struct Case {
    const char* name;
    Names offered;
    bool editable;
    bool selection;
    std::optional<Names> shown;  // none: no menu opens
  };
  const Case cases[] = {
      {"a text field",
       {L"spellCheck", L"addToDictionary", L"-", L"undo", L"redo", L"-", L"cut", L"copy", L"paste",
        L"pasteAsPlainText", L"-", L"selectAll", L"-", L"writingDirection", L"-", L"print"},
       true, false,
       Names{L"spellCheck", L"addToDictionary", L"-", L"undo", L"redo", L"-", L"cut", L"copy", L"paste",
             L"pasteAsPlainText", L"-", L"selectAll"}},
      {"selected text of the page",
       {L"copy", L"copyLinkToHighlight", L"-", L"searchWebFor", L"print", L"share", L"-", L"inspectElement"},
       false, true, Names{L"copy"}},
      {"navigation between the editing items", {L"reload", L"-", L"-", L"cut", L"-", L"back", L"-", L"copy", L"-"},
       true, true, Names{L"cut", L"-", L"copy"}},
      {"the page itself",
       {L"back", L"forward", L"reload", L"-", L"saveAs", L"print", L"-", L"share", L"webCapture", L"-",
        L"inspectElement"},
       false, false, std::nullopt},
      {"a link or an image whose menu has a copy",
       {L"openLinkInNewWindow", L"copyLinkLocation", L"-", L"saveImageAs", L"copyImage", L"copy"}, false, false,
       std::nullopt},
      {"a text field offered nothing to edit with", {L"-", L"reload", L"-", L"saveAs"}, true, false, std::nullopt},
  };
  open_page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view()->context_menu(menu(c.offered), c.editable, c.selection), c.shown);
  }
  EXPECT_FALSE(view()->settings->record.default_context_menus.has_value()) << "the trimmed menu was switched off";

  // A runtime without ICoreWebView2_11 cannot trim its menu: it offers none at all.
  open_page(/*newer=*/false);
  EXPECT_EQ(view()->settings->record.default_context_menus, false);
  EXPECT_EQ(view()->context_menu(menu({L"cut", L"copy", L"paste"}), true, true), std::nullopt);
}

// alert and confirm open a message box, which a test cannot answer; the kinds without one show
// that the dialog is answered from the window's loop, with the event held open until then.
TEST_F(WebViewHostTest, ScriptDialogsAreAnsweredFromTheWindowsLoop) {
  open_page();
  auto prompt = view()->script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Name?");
  auto leave = view()->script_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, L"");
  EXPECT_FALSE(prompt->deferral->completed) << "answered inside the web view's event";
  queue->drain();
  EXPECT_TRUE(prompt->deferral->completed);
  EXPECT_FALSE(prompt->accepted);
  EXPECT_TRUE(leave->deferral->completed);
  EXPECT_TRUE(leave->accepted);
}

TEST_F(WebViewHostTest, StartWithoutTheLoaderBesideTheProgramSaysItIsMissing) {
  make();
  auto started = host->start();
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("WebView2Loader.dll is missing beside quellmar.exe")) << started.error();
}

TEST_F(WebViewHostTest, AnOlderRuntimeTakesTheOlderFilterAndStillServesThePage) {
  open_page(/*newer=*/false);
  ASSERT_EQ(view()->filters.size(), 1u);
  EXPECT_EQ(view()->filters[0].uri, L"*");
  EXPECT_EQ(view()->filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_FALSE(view()->filters[0].kinds.has_value()) << "the newer filter was asked of an older runtime";
  EXPECT_FALSE(view()->settings->record.browser_accelerator_keys.has_value());
  EXPECT_EQ(view()->settings->record.zoom_control, false);
  auto response = view()->request(PAGE);
  ASSERT_TRUE(response.has_value());
  expect_served(*response, *find_asset(HASHED_FIXTURE_FILES, "/index.html"));
  EXPECT_EQ(view()->navigations, std::vector<std::wstring>{PAGE});
}

TEST_F(WebViewHostTest, NoticesReachOnlyOurPage) {
  make();
  host->notify_page("window-resized", R"({"width":3,"height":4})");  // no web view yet
  host->start_with(environment.get());
  environment->finish_controller(S_OK);
  host->notify_page("window-resized", R"({"width":3,"height":4})");  // no page yet
  EXPECT_TRUE(view()->posted_json.empty());
  view()->finish_bridge_script(S_OK);
  host->notify_page("window-resized", R"({"width":3,"height":4})");
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(view()->posted_json[0], LR"({"event":"window-resized","payload":{"width":3,"height":4}})");
}

TEST_F(WebViewHostTest, BoundsAndFocusAskedBeforeTheWebViewExistsAreKept) {
  make();
  host->set_bounds(RECT{0, 0, 10, 20});
  host->focus();
  host->parent_moved();
  host->start_with(environment.get());
  environment->finish_controller(S_OK);
  const auto& controller = *environment->controller.get();
  ASSERT_TRUE(controller.bounds.has_value());
  EXPECT_EQ(controller.bounds->bottom, 20);
  EXPECT_EQ(controller.focus_moves, 1);
  host->set_bounds(RECT{0, 0, 30, 40});
  host->focus();
  host->parent_moved();
  EXPECT_EQ(controller.bounds->right, 30);
  EXPECT_EQ(controller.focus_moves, 2);
  EXPECT_EQ(controller.parent_moves, 1);
}

TEST_F(WebViewHostTest, OnceClosedTheWebViewIsAskedNothingMoreAndReportsNothing) {
  open_page();
  ShellReply late;
  on_call = [&](ShellCall& call) { late = std::move(call.reply); };
  call_from_page(R"({"id":"p:1","command":"snapshot","args":{}})");
  host->set_bounds(RECT{0, 0, 10, 20});
  const int focus_moves = environment->controller->focus_moves;
  host->close();
  EXPECT_TRUE(environment->controller->closed);
  host->set_bounds(RECT{0, 0, 30, 40});
  host->focus();
  host->parent_moved();
  host->notify_page("window-resized", "{}");
  late(true, "1");
  queue->drain();
  view()->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  view()->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  const auto& controller = *environment->controller.get();
  EXPECT_EQ(controller.bounds->right, 10);
  EXPECT_EQ(controller.focus_moves, focus_moves);
  EXPECT_EQ(controller.parent_moves, 0);
  EXPECT_TRUE(view()->posted_json.empty());
  EXPECT_EQ(view()->navigations, std::vector<std::wstring>{PAGE});
  EXPECT_TRUE(failures.empty());
}

TEST_F(WebViewHostTest, AControllerThatArrivesAfterTheCloseIsClosedAtOnce) {
  make();
  host->start_with(environment.get());
  host->close();
  environment->finish_controller(S_OK);
  EXPECT_TRUE(environment->controller->closed);
  EXPECT_TRUE(view()->scripts.empty());
  EXPECT_TRUE(failures.empty());
}

TEST_F(WebViewHostTest, AReplyAfterTheHostIsGoneGoesNowhere) {
  open_page();
  ShellReply late;
  on_call = [&](ShellCall& call) { late = std::move(call.reply); };
  call_from_page(R"({"id":"p:1","command":"snapshot","args":{}})");
  host.reset();
  EXPECT_TRUE(environment->controller->closed);
  late(true, "1");
  late = nullptr;
  queue->drain();
  EXPECT_TRUE(view()->posted_json.empty());
}

}  // namespace
}  // namespace quellmar
