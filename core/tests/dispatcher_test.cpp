/*
 * Sends calls through a Dispatcher over a small table of made-up commands and checks the outcomes.
 * A call is matched to its command by name, its input is checked against what the command
 * declares, and only then does the handler run, on the thread or queue the command names. Whatever
 * the handler returns or throws comes back as an outcome on the main thread, so the fixture's
 * call() keeps running that thread's tasks until it arrives. The handlers leave traces in the
 * fixture, which show whether, where and in which order they ran.
 */
#include "core/bridge/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "core/bridge/call_json.h"
#include "core/tests/support/test_context.h"

namespace tallowin {
namespace {

using testing::TestContext;

// A complete call to send, with only the optional note left out. The two helpers below change a
// copy, so each case differs from a good call in one respect.
Json valid() { return {{"chat", "c1"}, {"replyTo", "m0"}, {"count", 1}}; }
Json with(Json args, const char* key, Json value) {
  args[key] = std::move(value);
  return args;
}
Json without(Json args, const char* key) {
  args.erase(key);
  return args;
}

// Holds the commands, the dispatcher and the traces the handlers leave. Tests may add commands of
// their own before they call them.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // Answers with its note, so a test can see what the handler was given for an optional
    // argument.
    table_.add({.name = "send",
                .args = {{"chat", ArgType::kString},
                         {"replyTo", ArgType::kString},
                         {"note", ArgType::kString, true},
                         {"count", ArgType::kUInt32}},
                .handler = [this](CommandContext&, const Arguments& args) {
                  ++handled_;
                  return Outcome::Ok(args["note"]);
                }});
    // Takes raw bytes instead of arguments and needs the header x-id. Its answer repeats the
    // header and the size, to show that both arrived.
    table_.add({.name = "stage", .raw = RawBodyRule{"x-id"}, .handler = [this](CommandContext&, const Arguments& args) {
                  ++handled_;
                  return Outcome::Ok(Json{{"id", args.header("x-id")}, {"size", args.body().size()}});
                }});
    table_.add({.name = "fail",
                .handler = [](CommandContext&, const Arguments&) { return Outcome::Fail("The file is gone."); }});
    // The return type is spelled out because a body that only throws would be deduced to return
    // void.
    table_.add({.name = "throws", .handler = [](CommandContext&, const Arguments&) -> Outcome {
                  throw std::runtime_error("Disk full.");
                }});
    table_.add({.name = "work", .thread = CommandThread::kWorker, .handler = [](CommandContext&, const Arguments&) {
                  return Outcome::Raw({1, 2, 3});
                }});
    table_.add({.name = "in_order",
                .thread = CommandThread::kSerial,
                .args = {{"n", ArgType::kUInt32}},
                .handler =
                    [this](CommandContext&, const Arguments& args) {
                      // Once one run happens on the main thread this stays false, so a single
                      // check at the end covers every run.
                      ran_off_main_ = ran_off_main_ && std::this_thread::get_id() != main_thread_;
                      order_.push_back(args["n"].get<int>());
                      return Outcome::Ok();
                    },
                .serial = [this](std::function<void()> task) { asio::post(line_, std::move(task)); }});
  }

  // Dispatches on this (the main) thread and waits for the outcome.
  Outcome call(std::string_view name, CallInput input) {
    // Filled in by the callback, which holds references to both locals, so this function must wait
    // for it before returning.
    std::optional<Outcome> result;
    std::thread::id resolved_on;
    dispatcher_.dispatch(name, std::move(input), [&](Outcome o) {
      resolved_on = std::this_thread::get_id();
      result = std::move(o);
    });
    ctx_.main_thread.run_until([&] { return result.has_value(); });
    // Handlers may run elsewhere, but the callback must come back on the thread that made the
    // call.
    EXPECT_EQ(resolved_on, std::this_thread::get_id()) << "resolved off the main thread";
    return std::move(*result);
  }

  // Declared first because line_ is made from its worker pool and dispatcher_ from its context; it
  // is also destroyed last.
  TestContext ctx_;
  // A serial queue on the worker pool, for the "in_order" command.
  asio::strand<asio::io_context::executor_type> line_ = asio::make_strand(ctx_.workers.context());
  // Taken when the fixture is built, on the thread that later runs the test and dispatches.
  const std::thread::id main_thread_ = std::this_thread::get_id();
  bool ran_off_main_ = true;
  std::vector<int> order_;  // written on line_ only
  CommandTable table_;
  // Built before the constructor's body fills table_, and some tests add commands later still, so
  // the dispatcher must consult the table itself when a call comes in.
  Dispatcher dispatcher_{table_, ctx_.context};
  int handled_ = 0;
};

TEST_F(DispatcherTest, RejectsBadCallsBeforeTheHandlerRuns) {
  struct Case {
    const char* label;
    std::string name;
    CallInput input;
    std::string error;
  };
  // Names and keys must match to the letter. A null for a required argument gets the same text as
  // a missing one, while an optional argument is still checked when it has a value. 4294967296 is
  // one more than 32 bits can hold.
  const Case cases[] = {
      {"upper-case name", "SEND", valid(), "Tallowin has no command named \"SEND\"."},
      {"trailing space", "send ", valid(), "Tallowin has no command named \"send \"."},
      {"missing key", "send", without(valid(), "chat"), "The command send needs the argument chat."},
      {"snake-case key", "send", with(without(valid(), "replyTo"), "reply_to", "m1"),
       "The command send needs the argument replyTo."},
      {"null required", "send", with(valid(), "chat", nullptr), "The command send needs the argument chat."},
      {"wrong type", "send", with(valid(), "replyTo", 5), "The argument replyTo of the command send must be text."},
      {"number as text", "send", with(valid(), "count", "1"),
       "The argument count of the command send must be a whole number from 0 to 4294967295."},
      {"negative u32", "send", with(valid(), "count", -1),
       "The argument count of the command send must be a whole number from 0 to 4294967295."},
      {"u32 overflow", "send", with(valid(), "count", 4294967296ull),
       "The argument count of the command send must be a whole number from 0 to 4294967295."},
      {"optional of wrong type", "send", with(valid(), "note", false),
       "The argument note of the command send must be text."},
      {"not an object", "send", Json::array({"a"}), "The command send takes an object of arguments."},
      {"raw without header", "stage", RawBody{{1, 2}, {{"x-name", "a"}}}, "The command stage needs the header x-id."},
      {"json to raw command", "stage", Json::object(), "The command stage takes a raw body, not arguments."},
  };
  for (const Case& c : cases) {
    Outcome outcome = call(c.name, c.input);
    ASSERT_FALSE(outcome.ok()) << c.label;
    EXPECT_EQ(outcome.error(), c.error) << c.label;
  }
  // Both send and stage count their runs, so 0 shows that every refusal came before the handler.
  EXPECT_EQ(handled_, 0);
}

TEST_F(DispatcherTest, OptionalArgumentMayBeNullOrAbsent) {
  Outcome absent = call("send", valid());
  ASSERT_TRUE(absent.ok());
  // Reading an optional argument that was left out gives null, so a handler need not ask first
  // whether it is there.
  EXPECT_TRUE(absent.json().is_null());
  EXPECT_TRUE(call("send", with(valid(), "note", nullptr)).ok());
  EXPECT_EQ(call("send", with(valid(), "note", "hi")).json(), "hi");
  // The largest count allowed, one below the value refused in the test above.
  EXPECT_TRUE(call("send", with(valid(), "count", 4294967295u)).ok());
  EXPECT_EQ(handled_, 4);
}

TEST_F(DispatcherTest, RawBodyReachesTheHandlerWithItsHeader) {
  Outcome outcome = call("stage", RawBody{{1, 2, 3, 4}, {{"x-id", "m7"}}});
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.json(), (Json{{"id", "m7"}, {"size", 4}}));
}

TEST_F(DispatcherTest, FailureTextsReachTheCallerUnchanged) {
  EXPECT_EQ(call("fail", Json::object()).error(), "The file is gone.");
  // An exception from a handler becomes an ordinary failure with the exception's own text.
  EXPECT_EQ(call("throws", Json::object()).error(), "Disk full.");
}

TEST_F(DispatcherTest, WorkerResultsComeBackOnTheMainThread) {
  Outcome outcome = call("work", Json::object());
  ASSERT_TRUE(outcome.is_raw());
  EXPECT_EQ(outcome.bytes(), (Bytes{1, 2, 3}));
}

// Dialogs stay open for as long as the user likes; while they do, they must
// hold no thread, or a few open dialogs would stop every other command.
TEST_F(DispatcherTest, OpenDialogsHoldNoThread) {
  // A command with start in place of a handler returns at once and keeps complete to answer with
  // later. Once the user has chosen, the rest of the work goes to the worker pool.
  table_.add({.name = "choose", .start = [](CommandContext& ctx, const Arguments&, Complete complete) {
                ctx.dialogs.open_file("Choose", std::nullopt, [&ctx, complete](auto chosen) {
                  complete_on_workers(ctx, complete, [chosen] { return Outcome::Ok(chosen ? chosen->string() : ""); });
                });
              }});
  const int open_dialogs = 5;  // more than the pool has threads
  // One slot for each dialog, filled by its index, because the answers pass through the pool and
  // may arrive in any order.
  std::vector<std::optional<Outcome>> answers(open_dialogs);
  for (int i = 0; i < open_dialogs; ++i) {
    ctx_.dialogs.push(Json{{"open", true}});
    dispatcher_.dispatch("choose", Json::object(), [&answers, i](Outcome o) { answers[i] = std::move(o); });
  }
  // All five dialogs are open here. If each held a pool thread, none would be left to run this
  // command.
  EXPECT_TRUE(call("work", Json::object()).is_raw());
  EXPECT_TRUE(call("send", valid()).ok());

  // Dialogs are answered in the order they were opened, so dialog i must receive path i.
  for (int i = 0; i < open_dialogs; ++i) ASSERT_TRUE(ctx_.dialogs.answer_open("/tmp/chosen-" + std::to_string(i)));
  ctx_.main_thread.run_until([&] { return std::ranges::all_of(answers, [](auto& a) { return a.has_value(); }); });
  for (int i = 0; i < open_dialogs; ++i) EXPECT_EQ(answers[i]->json(), "/tmp/chosen-" + std::to_string(i));
}

TEST_F(DispatcherTest, StartedCommandsFailInTheirOwnWords) {
  // It throws without ever using its Complete, so the dispatcher has to answer the call itself.
  table_.add({.name = "start-throws", .start = [](CommandContext&, const Arguments&, Complete) {
                throw std::runtime_error("No dialog today.");
              }});
  EXPECT_EQ(call("start-throws", Json::object()).error(), "No dialog today.");
}

// Arguments given as text are read as JSON, and checked, as if given as
// values; a command with a text handler reads them first, on its own thread,
// and what it leaves goes the ordinary way.
TEST_F(DispatcherTest, ArgumentsAsTextReadLikeValues) {
  std::vector<std::string> texts;  // what the text handler saw, off the main thread
  table_.add({.name = "save",
              .thread = CommandThread::kWorker,
              .args = {{"path", ArgType::kString}},
              .handler = [](CommandContext&,
                            const Arguments& args) { return Outcome::Ok("slow " + args["path"].get<std::string>()); },
              .text_handler = [&](CommandContext&, std::string_view json) -> std::optional<Outcome> {
                // The text handler must run on the command's worker thread as well, so that
                // reading long text does not hold up the main thread.
                EXPECT_NE(std::this_thread::get_id(), main_thread_);
                texts.emplace_back(json);
                // Only this exact text is answered here; nullopt passes any other on to the usual
                // reading, checking and handler.
                if (json == R"({"path":"a"})") return Outcome::Ok("fast a");
                return std::nullopt;
              }});
  struct Case {
    std::string name;
    std::string text;
    Json answer;  // the value, or the error for a failure
    bool ok;
  };
  // Unreadable text is reported before the name is looked up: "nothing" with "[" could not be
  // read, while with "{}" it is an unknown command.
  const Case cases[] = {
      {"send", R"({"chat":"c1","replyTo":"m0","count":1,"note":"hi"})", "hi", true},
      {"send", R"({"chat":"c1","replyTo":5,"count":1})", "The argument replyTo of the command send must be text.",
       false},
      {"send", R"({"chat":)", "Tallowin could not read this call.", false},
      {"nothing", R"([)", "Tallowin could not read this call.", false},
      {"nothing", R"({})", "Tallowin has no command named \"nothing\".", false},
      {"stage", R"({})", "The command stage takes a raw body, not arguments.", false},
      {"save", R"({"path":"a"})", "fast a", true},
      {"save", R"({"path":"b"})", "slow b", true},
      {"save", R"({"path":7})", "The argument path of the command save must be text.", false},
      {"save", R"({"path":)", "Tallowin could not read this call.", false},
  };
  for (const Case& c : cases) {
    Outcome outcome = call(c.name, JsonBody{c.text});
    ASSERT_EQ(outcome.ok(), c.ok) << c.text;
    // An error text is wrapped as JSON, so one column serves for both values and failures.
    EXPECT_EQ(c.ok ? outcome.json() : Json(outcome.error()), c.answer) << c.text;
  }
  // The text handler saw all four texts, even the one with a wrong type and the one that is not
  // JSON, because it comes before any check.
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"path":"a"})", R"({"path":"b"})", R"({"path":7})", R"({"path":)"}));
}

TEST(CallJsonTest, RefusesOnlyWhatIsNestedTooDeeply) {
  // Wraps inner in depth pairs of brackets: nested(2) is [[1]].
  const auto nested = [](int depth, std::string inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  struct Case {
    std::string text;
    bool allowed;
  };
  // An object counts as a level too, so an object around kMaxCallNesting arrays is one too deep.
  // In the last row the outer array and kMaxCallNesting - 1 inner ones just reach the limit.
  const Case cases[] = {
      {nested(kMaxCallNesting), true},
      {nested(kMaxCallNesting + 1), false},
      {"{\"a\":" + nested(kMaxCallNesting) + "}", false},
      {"\"" + std::string(5000, '[') + "\"", true},                 // brackets in text count for nothing
      {"[\"\\\"[[\", " + nested(kMaxCallNesting - 1) + "]", true},  // nor do they after an escaped quote
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_nesting_allowed(c.text), c.allowed) << c.text.substr(0, 40);
    // Every allowed text here is well-formed JSON, so a discarded result can only come from the
    // nesting.
    EXPECT_EQ(parse_call_json(c.text).is_discarded(), !c.allowed) << c.text.substr(0, 40);
  }
}

TEST_F(DispatcherTest, SerialCommandsRunOnTheirQueueInTheOrderSent) {
  constexpr int kCalls = 200;
  int resolved = 0;
  // All the calls are sent without waiting, so many can be queued at once and any running out of
  // turn would show in order_. Only successes are counted, so the wait below is met once all 200
  // have succeeded.
  for (int n = 0; n < kCalls; ++n)
    dispatcher_.dispatch("in_order", Json{{"n", n}}, [&](Outcome o) { resolved += o.ok(); });
  ctx_.main_thread.run_until([&] { return resolved == kCalls; });
  std::vector<int> expected(kCalls);
  for (int n = 0; n < kCalls; ++n) expected[n] = n;
  // Every handler has finished by the time its outcome is counted, so nothing is still writing to
  // order_ here.
  EXPECT_EQ(order_, expected);
  EXPECT_TRUE(ran_off_main_);
}

}  // namespace
}  // namespace tallowin
