// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet job against tavonet-sim: the status of a job this run did not upload comes from the
// job page's "JobStatus=N" body line, not from its reply header.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tool_fixture.h"

namespace tavonet::testing {
namespace {

TEST(ToolJobPageTest, TheBodyLineIsWhatTheJobCommandReads) {
  TAVONET_REQUIRE_NETNS();
  struct Case {
    const char* name;
    const char* omitted;
    int exitCode;
  };
  const Case cases[] = {
      {"no tn_ext_job_status header, the body line alone", "job-status", 0},
      {"the header alone, no body line", "job-status-line", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Job 1 is another client's.
    Sim sim({"--foreign-jobs", "1", "--omit", c.omitted});
    ASSERT_TRUE(sim.Started()) << sim.Log();
    const ProcessResult r = RunTool({"job", sim.Address(), "1", "--json"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 0) {
      const int status = nlohmann::json::parse(r.out, nullptr, false).value("status", -1);
      EXPECT_TRUE(status >= 1 && status <= 4) << r.out;
    } else {
      EXPECT_EQ(r.err, "tavonet: " + sim.Address() +
                           " reported no status for job 1 (no JobStatus line in its page)\n");
    }
  }
}

}  // namespace
}  // namespace tavonet::testing
