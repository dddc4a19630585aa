// SPDX-License-Identifier: GPL-2.0-or-later
// tavonet job: its arguments, options and documentation.
#include "cli_messages.h"
#include "command_notes.h"
#include "command_options.h"
#include "command_table.h"

namespace tavonet::tool {

// Sets up the job command's server, job id and follow options and returns its documentation.
// Parsed values land in values.job and values.global, which must outlive command.
cli::CommandDoc DefineJob(CLI::App& command, CommandValues& values) {
  JobOptions& job = values.job;
  AddServerArgument(command, job.server);
  command.add_option("JOBID", job.jobId, "job id (0 or more)")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // A validator accepts by returning an empty string. The upper bound is 2147483647, the
            // largest 32-bit int, so 2147483648 is refused here before it could overflow a job id.
            // WholeNumber's own message is dropped for one that names JOBID.
            const bool ok = cli::WholeNumber(0, 0x7FFFFFFF)(text).empty();
            return ok ? std::string() : "JOBID must be a job number (0 or more)";
          },
          ""));
  AddFollowOptions(command, job.watch, job.watchOptions);
  AddCommonOptions(command, values.global, true);
  return Doc(
      {"The status comes from the server's job status page for JOBID (its line JobStatus=N).\n"
       "With --watch the job is followed again, as after a burn without --watch or one that\n"
       "was interrupted.",
       kServerNote, kOptionalLoginNote, kCredentialsNote, kFollowNote, kLibraryNote, kSignalNote,
       kJsonNote},
      {kPasswordEntry, kLibraryEntry},
      {kPasswordFile, kPluginFile},
      {{"tavonet job lab-burner 17", "the status of job 17"},
       {"tavonet job lab-burner 17 --watch", "follows job 17 until it ends"}},
      ExitStatuses({0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 130}),
      {"tavonet(1)", "tavonet-burn(1)"});
}

}  // namespace tavonet::tool
