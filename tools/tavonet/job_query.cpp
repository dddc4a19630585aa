// SPDX-License-Identifier: GPL-2.0-or-later
// Reading a job's status by id.
#include "job_query.h"

#include "tool_error.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavonet::tool {
namespace {

// A private folder for the reply body, removed with its content when this goes.
class TempDir {
 public:
  // Does not throw: when mkdtemp fails, path_ stays empty, and the user of the object has to test
  // Path() before building a file name from it.
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/tavonet-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so afterwards pattern holds the name of the
    // folder made.
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  // rmdir removes only an empty folder, so the reply file goes first. Its name must match the one
  // QueryJobStatusById passes on; a file of another name would keep the folder in place.
  ~TempDir() {
    if (path_.empty()) return;
    ::unlink((path_ + "/job.html").c_str());
    ::rmdir(path_.c_str());
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string Trim(const std::string& text) {
  // Text of nothing but blanks and tabs has no first character to keep and gives "".
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

// Returns the number from the first line that has a known key and a usable value. A line that
// fails a test is skipped rather than ending the search, so a later good line still counts.
// "jobstatus = 3" gives 3, as case and the blanks around key and value do not matter.
std::optional<int> JobStatusFromBody(const std::string& body) {
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line, '\n')) {
    // getline takes off only the '\n'; a '\r' left from a CRLF line would stay in the value and
    // make the number test fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t sep = line.find_first_of("=:");
    if (sep == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, sep));
    if (::strcasecmp(key.c_str(), "JobStatus") != 0 &&
        ::strcasecmp(key.c_str(), "tn_ext_job_status") != 0) {
      continue;
    }
    const std::string value = Trim(line.substr(sep + 1));
    // Nine characters hold at most 999999999, which fits an int, so the cast below loses nothing.
    if (value.empty() || value.size() > 9) continue;
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // The number must reach the end of the value: "3" is taken, "3 done" is passed over.
    if (*end == 0) return static_cast<int>(n);
  }
  return std::nullopt;
}

// The URL is built from the id first, then fetched into bodyFile and read back. *body is set only
// when kReplied is returned.
JobPage FetchJobStatusPage(RemoteServer& remote, int jobId, const std::string& bodyFile,
                           std::string* body) {
  int id = jobId;
  if (!remote.BuildJobStatusUrl(&id)) return JobPage::kBadId;
  const std::string url = remote.GetRequestUrl();
  if (!remote.SendGet(url.c_str(), bodyFile.c_str(), true)) return JobPage::kNoReply;
  std::ifstream in(bodyFile, std::ios::binary);
  // The buffer is made at full size and then cut to the bytes actually read, so a short or
  // unreadable file gives a short or empty body. Anything past 65536 bytes is dropped, and a
  // status line there would not be found.
  body->assign(64 * 1024, '\0');
  in.read(body->data(), static_cast<std::streamsize>(body->size()));
  body->resize(static_cast<size_t>(in.gcount()));
  return JobPage::kReplied;
}

// Each way to fail has its own ToolError, and its status matters to FollowJobById: kExitQuery can
// be tried again, while a bad id or a missing temporary folder ends the following.
int QueryJobStatusById(Session& session, OpenedServer& server, int jobId) {
  RemoteServer& remote = *server.server;
  TempDir dir;
  if (dir.Path().empty()) throw ToolError(kExitInternal, "cannot make a temporary folder");
  std::string body;
  const JobPage page = FetchJobStatusPage(remote, jobId, dir.Path() + "/job.html", &body);
  if (page == JobPage::kBadId) {
    throw ToolError(kExitUsage, "job id " + std::to_string(jobId) + " cannot be asked for");
  }
  if (page == JobPage::kNoReply) {
    throw ToolError(kExitQuery, "the status query for job " + std::to_string(jobId) + " on " +
                                    server.label + " failed" + session.LastErrorSuffix(remote))
        .WithErrorCode(remote.GetLastError());
  }
  // A reply that refused the query is said by its status line; its page holds no status. A 404
  // is the server's answer for a job it does not know, which the line below says.
  if (const std::string answer = Session::ServerAnswer(remote);
      !answer.empty() && remote.GetLastReplyStatus(nullptr) != 404) {
    throw ToolError(kExitQuery, "the status query for job " + std::to_string(jobId) + " on " +
                                    server.label + " failed: " + answer);
  }
  // The body is searched before the 404 test, so a 404 page that still carries a status line
  // yields that status.
  if (const std::optional<int> status = JobStatusFromBody(body)) return *status;
  if (remote.GetLastReplyStatus(nullptr) == 404) {
    throw ToolError(kExitQuery, server.label + " does not know job " + std::to_string(jobId) +
                                    " (it answered " + Session::LastReplyLine(remote) + ")");
  }
  // No status line in the page: a server that tells the status only in its reply headers,
  // which a page read by SendGet does not show.
  throw ToolError(kExitQuery, server.label + " reported no status for job " +
                                  std::to_string(jobId) + " (no JobStatus line in its page)");
}

WatchResult FollowJobById(Session& session, OpenedServer& server, int jobId,
                          const WatchOptions& options,
                          const std::function<void(int, double)>& onChange,
                          bool firstFailureEnds) {
  bool first = firstFailureEnds;
  return FollowJob(
      options,
      [&](std::string& why) -> std::optional<int> {
        if (first) {
          // Cleared before the query, so only the very first one runs outside the try block; its
          // failure goes straight to the caller, and later ones are handled below.
          first = false;
          return QueryJobStatusById(session, server, jobId);
        }
        try {
          return QueryJobStatusById(session, server, jobId);
        } catch (const ToolError& e) {
          // A failed query becomes an empty result with its reason in why, leaving FollowJob to
          // decide what follows. Other errors, such as an interrupt, pass through.
          if (e.Status() != kExitQuery) throw;
          why = e.what();
          return std::nullopt;
        }
      },
      onChange);
}

}  // namespace tavonet::tool
