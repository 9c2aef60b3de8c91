/*
 * Checks that clone_data gives a deep copy: the JSON readiness, the session's own brief, the
 * events and the memory-only last sample are all equal, and none of them is shared. Each is
 * changed in the copy while the original stays as it was.
 */
#include "core/records.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace quellmar {
namespace {

TEST(CloneData, CopiesEverythingAndSharesNothing) {
  Brief brief = testing::valid_brief();
  brief.readiness = nlohmann::json{{"status", "draft"}};
  Session session = testing::stopped_session("s", brief);
  session.last_sample = LastSample{"excel.exe", "Book1"};
  const Data original{{brief}, {session}};

  // last_sample is compared on its own as well.
  Data copy = clone_data(original);
  EXPECT_EQ(copy, original);
  EXPECT_EQ(copy.sessions[0].last_sample, (LastSample{"excel.exe", "Book1"}));

  copy.briefs[0].readiness->at("status") = "changed";
  copy.sessions[0].brief.answers.task = "changed";
  copy.sessions[0].events.push_back(Event{"t", "focus", "excel.exe", {}});
  copy.sessions[0].last_sample.reset();
  EXPECT_EQ(original.briefs[0].readiness->at("status"), "draft");
  EXPECT_EQ(original.sessions[0].brief.answers.task, brief.answers.task);
  // The stopped session from the fixture holds two events.
  EXPECT_EQ(original.sessions[0].events.size(), 2u);
  EXPECT_TRUE(original.sessions[0].last_sample);
}

}  // namespace
}  // namespace quellmar
