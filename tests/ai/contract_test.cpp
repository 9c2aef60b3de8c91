#include "ai/contract.h"

#include <gtest/gtest.h>

namespace quellmar::ai {
namespace {

TEST(InterviewContract, EmbeddedTextIsThePlainAsciiModuleWithItsLeadingComment) {
  auto text = interview_contract();
  EXPECT_TRUE(text.starts_with("// Versioned, read-only interview boundary shared by desktop and service.\n"));
  EXPECT_TRUE(text.ends_with("\n"));
  for (unsigned char c : text) ASSERT_LT(c, 0x80);
  for (const char* declaration :
       {"export const TOPICS", "export const LIMITS", "const identifier", "const topic", "const boundedString",
        "export const REQUEST_SCHEMA", "export const RESPONSE_SCHEMA", "export const INTERVIEW_INSTRUCTIONS",
        "export class InterviewValidationError", "export function validateInterviewRequest",
        "export function computeReadyForBrief", "export function responseSchemaForRequest",
        "export function validateInterviewResponse", "export function parseInterviewResponse",
        "export function buildInterviewMessages"}) {
    EXPECT_NE(text.find(declaration), std::string_view::npos) << declaration;
  }
}

TEST(InterviewContract, InstructionsAreTheSixLinesCutFromTheEmbeddedText) {
  auto instructions = interview_instructions();
  ASSERT_TRUE(instructions);
  EXPECT_EQ(instructions->size(), 3265u);
  EXPECT_TRUE(instructions->starts_with("You are Quellmar's read-only workflow interviewer."));
  EXPECT_TRUE(instructions->ends_with("within the supplied bounds."));
  EXPECT_EQ(std::count(instructions->begin(), instructions->end(), '\n'), 5);
  EXPECT_NE(instructions->find("a missing topic or \"unknown\" is not a fact."), std::string_view::npos);
  // A view into the contract, not a copy.
  auto text = interview_contract();
  EXPECT_GE(instructions->data(), text.data());
  EXPECT_LE(instructions->data() + instructions->size(), text.data() + text.size());
}

TEST(InterviewContract, MissingMarkerOrEndGivesInvalidModelOutput) {
  EXPECT_EQ(interview_instructions_from("export const INTERVIEW_INSTRUCTIONS = \"x\";").error(),
            errors::INVALID_MODEL_OUTPUT);
  EXPECT_EQ(interview_instructions_from("export const INTERVIEW_INSTRUCTIONS = `no end` ;").error(),
            errors::INVALID_MODEL_OUTPUT);
  EXPECT_EQ(*interview_instructions_from("x export const INTERVIEW_INSTRUCTIONS = ` a\\n `; `;"), " a\\n ");
}

TEST(InterviewContract, ResponseSchemaForUserTurnsU1AndU3IsTheFixedTree) {
  std::vector<Turn> turns{{"u1", "user", "a"}, {"a2", "assistant", "b"}, {"u3", "user", "c"}};
  auto schema = response_schema(turns).dump();
  EXPECT_EQ(schema.size(), 1306u);
  const std::string topics = R"({"enum":["goal","apps","trigger","steps","success","exceptions","boundaries"],"type":"string"})";
  const std::string expected =
      R"({"additionalProperties":false,"properties":{"facts":{"items":{"additionalProperties":false,"properties":{)"
      R"("sourceIds":{"items":{"enum":["u1","u3"],"maxLength":64,"minLength":1,"pattern":"^[A-Za-z0-9_-]+$","type":"string"},)"
      R"("maxItems":8,"minItems":1,"type":"array"},"text":{"maxLength":600,"minLength":1,"type":"string"},"topic":)" +
      topics +
      R"(},"required":["topic","text","sourceIds"],"type":"object"},"maxItems":24,"type":"array"},)"
      R"("message":{"maxLength":1600,"minLength":1,"type":"string"},)"
      R"("questions":{"items":{"additionalProperties":false,"properties":{"id":{"maxLength":64,"minLength":1,)"
      R"("pattern":"^q_[A-Za-z0-9_-]+$","type":"string"},"prompt":{"maxLength":400,"minLength":1,"type":"string"},)"
      R"("reason":{"maxLength":240,"minLength":1,"type":"string"},"topic":)" +
      topics +
      R"(},"required":["id","topic","prompt","reason"],"type":"object"},"maxItems":3,"type":"array"},)"
      R"("readyForBrief":{"type":"boolean"},"schemaVersion":{"enum":[1],"type":"integer"},)"
      R"("unknowns":{"items":{"maxLength":320,"minLength":1,"type":"string"},"maxItems":24,"type":"array"}},)"
      R"("required":["schemaVersion","message","facts","questions","unknowns","readyForBrief"],"type":"object"})";
  EXPECT_EQ(schema, expected);
}

TEST(InterviewContract, SourceIdsOfTheSchemaNeverNameAssistantTurns) {
  std::vector<Turn> turns{{"a1", "assistant", "x"}, {"a2", "assistant", "y"}, {"u9", "user", "z"}};
  auto schema = response_schema(turns);
  EXPECT_EQ(schema["properties"]["facts"]["items"]["properties"]["sourceIds"]["items"]["enum"],
            nlohmann::json::array({"u9"}));
  EXPECT_EQ(bounded_string_schema(7).dump(), R"({"maxLength":7,"minLength":1,"type":"string"})");
}

}  // namespace
}  // namespace quellmar::ai
