// What the page's channel sends for a value in pieces, given what the page holds.
#include "shell/piece_ledger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quellmar {
namespace {

ComposedJson piece(const std::string& key, const std::string& json) {
  return ComposedJson::piece(key, std::make_shared<const std::string>(json));
}

// {"list":[pieces...],"flag":false}
ComposedJson value_of(std::vector<ComposedJson> pieces, bool flag = false) {
  std::vector<ComposedJson::Field> fields;
  fields.push_back({"list", ComposedJson::array(std::move(pieces))});
  fields.push_back({"flag", ComposedJson::value(flag ? "true" : "false")});
  return ComposedJson::object(std::move(fields));
}

// The keys of the pieces an envelope carries.
std::vector<std::string> carried(const nlohmann::json& envelope) {
  std::vector<std::string> keys;
  for (const auto& [key, _] : envelope["composed"]["pieces"].items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(PieceLedger, APageGetsEveryPieceOnceThenOnlyWhatItDoesNotHold) {
  PieceLedger ledger;
  auto first = nlohmann::json::parse(ledger.envelope("snapshot", 0, value_of({piece("1", "{\"a\":1}"), piece("2", "[2]")})));
  ASSERT_TRUE(first["ok"].get<bool>());
  EXPECT_EQ(carried(first), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(first["composed"]["pieces"]["1"], nlohmann::json::parse("{\"a\":1}"));
  EXPECT_EQ(first["composed"]["shape"],
            nlohmann::json::parse(R"(["o",["list",["a",[["p","1"],["p","2"]]],"flag",["v",false]]])"));
  const auto id = first["composed"]["id"].get<std::uint64_t>();

  // Nothing changed: the short reply names what the page holds.
  EXPECT_EQ(ledger.envelope("snapshot", id, value_of({piece("1", "{\"a\":1}"), piece("2", "[2]")})),
            "{\"ok\":true,\"same\":" + std::to_string(id) + "}");

  // One piece changed: only it travels, the shape names all.
  auto next = nlohmann::json::parse(ledger.envelope("snapshot", id, value_of({piece("1", "{\"a\":1}"), piece("3", "[3]")})));
  EXPECT_EQ(carried(next), (std::vector<std::string>{"3"}));
  EXPECT_GT(next["composed"]["id"].get<std::uint64_t>(), id);

  // A plain value changed: no piece travels, the shape does.
  const auto next_id = next["composed"]["id"].get<std::uint64_t>();
  auto flagged = nlohmann::json::parse(
      ledger.envelope("snapshot", next_id, value_of({piece("1", "{\"a\":1}"), piece("3", "[3]")}, true)));
  EXPECT_TRUE(carried(flagged).empty());
  EXPECT_EQ(flagged["composed"]["shape"][1][3], nlohmann::json::parse(R"(["v",true])"));
}

TEST(PieceLedger, APageThatHoldsAnOlderValueOrNoneGetsEveryPiece) {
  PieceLedger ledger;
  const ComposedJson value = value_of({piece("1", "1"), piece("2", "2")});
  auto first = nlohmann::json::parse(ledger.envelope("snapshot", 0, value));
  auto second = nlohmann::json::parse(ledger.envelope("snapshot", 0, value));  // a reloaded page
  EXPECT_EQ(carried(second), (std::vector<std::string>{"1", "2"}));
  auto stale = nlohmann::json::parse(ledger.envelope("snapshot", first["composed"]["id"], value));
  EXPECT_EQ(carried(stale), (std::vector<std::string>{"1", "2"})) << "the page no longer holds the value last sent";
  EXPECT_EQ(carried(nlohmann::json::parse(ledger.envelope("snapshot", 9999, value))),
            (std::vector<std::string>{"1", "2"}));
}

TEST(PieceLedger, APieceThatComesTwiceTravelsOnceAndCommandsAreKeptApart) {
  PieceLedger ledger;
  auto twice = nlohmann::json::parse(ledger.envelope("a", 0, value_of({piece("1", "1"), piece("1", "1")})));
  EXPECT_EQ(carried(twice), (std::vector<std::string>{"1"}));
  auto other = nlohmann::json::parse(ledger.envelope("b", twice["composed"]["id"], value_of({piece("1", "1")})));
  EXPECT_EQ(carried(other), (std::vector<std::string>{"1"})) << "a reply of another command counted as held";
}

TEST(ComposedJson, TheWholeTextIsTheValueWithItsPiecesInPlace) {
  const ComposedJson value = value_of({piece("1", "{\"a\":\"\\u00e9\"}"), ComposedJson::value("null")});
  EXPECT_EQ(value.text(), R"({"list":[{"a":"\u00e9"},null],"flag":false})");
  EXPECT_EQ(value.text_size(), value.text().size());
  EXPECT_EQ(ComposedJson::array({}).text(), "[]");
  EXPECT_EQ(ComposedJson::object({}).text(), "{}");
}

}  // namespace
}  // namespace quellmar
