// SPDX-License-Identifier: GPL-2.0-or-later
// The TOML config file of a fleet hot folder, read by toml++.
#include "watch_config.h"

#include <sys/stat.h>

#include <toml++/toml.h>

#include "discimage/medium.h"
#include "label/label_layout.h"
#include "label/label_template.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace tavonet::fleet {
namespace {

std::string Where(const std::string& source, const toml::source_region& region) {
  return source + ":" + std::to_string(region.begin.line) + ":" +
         std::to_string(region.begin.column) + ": ";
}

// The position is that of the value, not of its key. Being noreturn, it lets callers use a pointer
// straight after the check that calls it.
[[noreturn]] void Fail(const std::string& source, const toml::node& node, const std::string& why) {
  throw ConfigError(Where(source, node.source()) + why);
}

// Only joins texts: "alice.password" under "/etc/tavonet" becomes "/etc/tavonet/alice.password".
// An absolute path stays as written, and nothing checks that the result exists.
std::string Resolve(const std::string& baseDir, const std::string& path) {
  if (path.empty() || path[0] == '/' || baseDir.empty()) return path;
  return baseDir + "/" + path;
}

// Reads the keys of one table, each by its own reader; an unknown key is an error.
class TableReader {
 public:
  TableReader(const std::string& source, const std::string& baseDir,
              const std::string& credentialsDir, const std::string& context)
      : source_(source), baseDir_(baseDir), credentialsDir_(credentialsDir), context_(context) {}

  std::string Text(const toml::node& node, const std::string& key) const {
    const auto* value = node.as_string();
    // Refusing "" keeps an empty field free to mean "not set", which the address test of
    // ReadServer and the filling in of ApplyConfig both rely on.
    if (!value || value->get().empty()) Fail(source_, node, Key(key) + " must be a text, not empty");
    if (value->get().find('\0') != std::string::npos) Fail(source_, node, Key(key) + " holds a NUL");
    return value->get();
  }
  std::string Path(const toml::node& node, const std::string& key) const {
    return Resolve(baseDir_, Text(node, key));
  }
  std::string Credential(const toml::node& node, const std::string& key) const {
    const std::string name = Text(node, key);
    // Without a slash, and being neither "." nor "..", the name can only mean an entry directly
    // inside credentialsDir_.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
      Fail(source_, node, Key(key) + " must be a credential name, not a path");
    // Tested only when a credential key is met, so a file without one parses outside a service
    // too.
    if (credentialsDir_.empty())
      Fail(source_, node, Key(key) + " needs $CREDENTIALS_DIRECTORY (LoadCredential= of a service)");
    return credentialsDir_ + "/" + name;
  }
  bool Bool(const toml::node& node, const std::string& key) const {
    const auto* value = node.as_boolean();
    if (!value) Fail(source_, node, Key(key) + " must be true or false");
    return value->get();
  }
  // Both bounds are inclusive and are compared as 64-bit numbers before the cast, so the cast
  // loses nothing as long as callers pass bounds that fit an int. A floating-point 2.0 is refused:
  // as_integer does not convert.
  int Integer(const toml::node& node, const std::string& key, int64_t low, int64_t high) const {
    const auto* value = node.as_integer();
    if (!value || value->get() < low || value->get() > high)
      Fail(source_, node, Key(key) + " must be a whole number from " + std::to_string(low) +
                              " to " + std::to_string(high));
    return static_cast<int>(value->get());
  }
  double Seconds(const toml::node& node, const std::string& key, bool zeroAllowed) const {
    // Stays -1 when the value is neither an integer nor a floating-point number; that fails both
    // forms of the range test, so a wrong type gets the same message as a bad number.
    double seconds = -1;
    if (const auto* i = node.as_integer()) seconds = static_cast<double>(i->get());
    if (const auto* f = node.as_floating_point()) seconds = f->get();
    // TOML can write nan and inf: nan is not equal to itself and fails the first test, inf fails
    // the upper limit. With zeroAllowed 0 passes, as for settle; without it 0 fails, as for
    // interval.
    const bool ok = seconds == seconds && seconds <= 1e7 && (zeroAllowed ? seconds >= 0 : seconds > 0);
    if (!ok)
      Fail(source_, node, Key(key) + " must be a number of seconds " +
                              (zeroAllowed ? "(0 or more)" : "above 0") + ", at most 10000000");
    return seconds;
  }
  // A text that check (a parser returning false with *why) accepts.
  template <class Check>
  std::string Checked(const toml::node& node, const std::string& key, Check check) const {
    // Text runs first, so check sees neither an empty text nor a NUL. Only its verdict counts: the
    // text is returned as the file wrote it.
    const std::string text = Text(node, key);
    std::string why;
    if (!check(text, &why)) Fail(source_, node, Key(key) + ": " + why);
    return text;
  }
  // Points at the key itself, where Fail would point at its value.
  [[noreturn]] void Unknown(const toml::key& key) const {
    throw ConfigError(Where(source_, key.source()) + "unknown key " + Key(std::string(key.str())));
  }

 private:
  // The context tells equal keys of different tables apart: "user" reads as "user" at the top
  // level and as "server.user" in a [[server]].
  std::string Key(const std::string& key) const {
    return "\"" + (context_.empty() ? key : context_ + "." + key) + "\"";
  }

  // These three are references, so the strings given to the constructor must outlive the reader;
  // those of ParseWatchConfig do. The context is a copy because it is built from a literal, whose
  // temporary string ends with the constructor call.
  const std::string& source_;
  const std::string& baseDir_;
  const std::string& credentialsDir_;
  std::string context_;
};

// Fits ParseMedium to the shape Checked calls; the byte count is dropped, since the config keeps
// the text.
bool IsMedium(const std::string& text, std::string* why) {
  uint64_t bytes = 0;
  return discimage::ParseMedium(text, &bytes, why);
}
bool IsLabelSize(const std::string& text, std::string* why) {
  return label::ParseLabelSize(text, why).has_value();
}
bool IsDiscRing(const std::string& text, std::string* why) {
  return label::ParseDiscRing(text, why).has_value();
}

// One reader serves every [[server]], so its messages all say "server.KEY" and the line number
// tells which table is meant.
ServerEntry ReadServer(const toml::node& node, const TableReader& reader,
                       const std::string& source) {
  const toml::table* table = node.as_table();
  if (!table) Fail(source, node, "each [[server]] must be a table");
  ServerEntry entry;
  for (const auto& [keyName, value] : *table) {
    const std::string key(keyName.str());
    // password_file and password_credential fill the same field, so a table that sets both keeps
    // the one visited last.
    if (key == "address") entry.address = reader.Text(value, key);
    else if (key == "user") entry.user = reader.Text(value, key);
    else if (key == "password_file") entry.passwordFile = reader.Path(value, key);
    else if (key == "password_credential") entry.passwordFile = reader.Credential(value, key);
    else if (key == "label_size") entry.labelSize = reader.Checked(value, key, IsLabelSize);
    else if (key == "label_ring") entry.labelRing = reader.Checked(value, key, IsDiscRing);
    else reader.Unknown(keyName);
  }
  // Text refuses an empty address, so an empty one here means that the key was missing.
  if (entry.address.empty()) Fail(source, node, "a [[server]] needs an \"address\"");
  return entry;
}

}  // namespace

WatchConfig ParseWatchConfig(std::string_view text, const std::string& sourceName,
                             const std::string& baseDir, const std::string& credentialsDir) {
  toml::table root;
  try {
    // Syntax errors become ConfigError, so that callers meet them in the same form as the errors
    // found below.
    root = toml::parse(text, sourceName);
  } catch (const toml::parse_error& e) {
    throw ConfigError(Where(sourceName, e.source()) + std::string(e.description()));
  }
  const TableReader top(sourceName, baseDir, credentialsDir, "");
  const TableReader inServer(sourceName, baseDir, credentialsDir, "server");
  WatchConfig config;
  for (const auto& [keyName, value] : root) {
    const std::string key(keyName.str());
    // An optional is set only when its key is present, which lets ApplyConfig tell "copies = 1"
    // from no copies at all. A new key needs a branch here, or Unknown refuses it.
    if (key == "folder") config.folder = top.Path(value, key);
    else if (key == "user") config.user = top.Text(value, key);
    else if (key == "password_file") config.passwordFile = top.Path(value, key);
    else if (key == "password_credential") config.passwordFile = top.Credential(value, key);
    else if (key == "copies") config.copies = top.Integer(value, key, 1, 9999);
    else if (key == "label_from") config.labelFrom = top.Text(value, key);
    else if (key == "discover") config.discover = top.Bool(value, key);
    else if (key == "jobs_per_server") config.jobsPerServer = top.Integer(value, key, 1, 64);
    else if (key == "lost_after") config.lostAfter = top.Seconds(value, key, false);
    else if (key == "interval") config.interval = top.Seconds(value, key, false);
    else if (key == "retry_first") config.retryFirst = top.Seconds(value, key, false);
    else if (key == "retry_max") config.retryMax = top.Seconds(value, key, false);
    else if (key == "settle") config.settle = top.Seconds(value, key, true);
    else if (key == "resend_uncertain") config.resendUncertain = top.Bool(value, key);
    else if (key == "status_http") config.statusHttp = top.Text(value, key);
    else if (key == "status_token_file") config.statusTokenFile = top.Path(value, key);
    else if (key == "medium") config.medium = top.Checked(value, key, IsMedium);
    else if (key == "label_size") config.labelSize = top.Checked(value, key, IsLabelSize);
    else if (key == "label_ring") config.labelRing = top.Checked(value, key, IsDiscRing);
    else if (key == "label_page") config.labelPage = top.Integer(value, key, 1, 100000);
    else if (key == "label_fields") {
      const toml::table* fields = value.as_table();
      if (!fields) Fail(sourceName, value, "\"label_fields\" must be a table: [label_fields]");
      const TableReader inFields(sourceName, baseDir, credentialsDir, "label_fields");
      for (const auto& [fieldName, fieldValue] : *fields) {
        const std::string field(fieldName.str());
        // Builds the NAME=VALUE form that --field uses, so both sources share one parser and one
        // list.
        const std::string assignment = field + "=" + inFields.Text(fieldValue, field);
        std::string name, text, why;
        // The name must come back unchanged: a quoted key "a=b" with the text "c" makes "a=b=c",
        // which would name the field "a" if split at the first "=".
        if (!label::ParseFieldAssignment(assignment, &name, &text, &why) || name != field)
          Fail(sourceName, fieldValue, "[label_fields] " + field + ": " + why);
        config.labelFields.push_back(assignment);
      }
    } else if (key == "server") {
      const toml::array* servers = value.as_array();
      if (!servers) Fail(sourceName, value, "\"server\" must be [[server]] tables");
      for (const toml::node& server : *servers)
        config.servers.push_back(ReadServer(server, inServer, sourceName));
    } else {
      top.Unknown(keyName);
    }
  }
  std::map<std::string, int> seen;
  // Addresses are compared as written, after all tables are read, so the message names the file
  // without a line. ApplyConfig matches servers by address, and this leaves it at most one listed
  // entry for each.
  for (const ServerEntry& s : config.servers)
    if (++seen[s.address] == 2)
      throw ConfigError(sourceName + ": server \"" + s.address + "\" is listed twice");
  return config;
}

WatchConfig ReadWatchConfig(const std::string& path, const std::string& credentialsDir) {
  struct stat st {};
  // On Linux a directory can be opened for reading and only the read fails, so the stream test
  // below would not catch it. A failed stat is passed over, and opening the file reports the
  // reason.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw ConfigError(path + " is a directory, not a config file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file inserts nothing and leaves text empty, which parses as a config with no setting.
  text << in.rdbuf();
  const size_t slash = path.rfind('/');
  // "watch.toml" gives ".", "/watch.toml" gives "/", "/etc/tavonet/watch.toml" gives
  // "/etc/tavonet". The root needs its own case: the part before its slash is "", which Resolve
  // takes as no base at all.
  const std::string baseDir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  return ParseWatchConfig(text.str(), path, baseDir, credentialsDir);
}

void ApplyConfig(const WatchConfig& config, const std::function<bool(const char*)>& given,
                 FleetOptions& options) {
  // Tests whether the file set the value, not what it is, so "discover = false" is applied as
  // well. Where neither side gave one, target keeps what options already held.
  auto take = [&](const char* option, const auto& value, auto& target) {
    if (value && !given(option)) target = *value;
  };
  take("DIR", config.folder, options.dir);
  take("--user", config.user, options.user);
  take("--password-file", config.passwordFile, options.passwordFile);
  take("--copies", config.copies, options.copies);
  take("--label-from", config.labelFrom, options.labelFrom);
  take("--discover", config.discover, options.discover);
  take("--jobs-per-server", config.jobsPerServer, options.jobsPerServer);
  take("--lost-after", config.lostAfter, options.lostAfter);
  take("--interval", config.interval, options.interval);
  take("--retry-first", config.retryFirst, options.retryFirst);
  take("--retry-max", config.retryMax, options.retryMax);
  take("--settle", config.settle, options.settle);
  take("--resend-uncertain", config.resendUncertain, options.resendUncertain);
  take("--status-http", config.statusHttp, options.statusHttp);
  take("--status-token-file", config.statusTokenFile, options.statusTokenFile);
  take("--medium", config.medium, options.medium);
  take("--label-size", config.labelSize, options.labelSize);
  take("--label-ring", config.labelRing, options.labelRing);
  take("--label-page", config.labelPage, options.labelPage);
  // Adds where the lines above assign, so a second call would insert the file's fields again. In
  // front, "title=A" of the file comes before "title=B" of --field, and the later one wins.
  options.labelFields.insert(options.labelFields.begin(), config.labelFields.begin(),
                             config.labelFields.end());
  if (!given("--server")) {
    options.servers = config.servers;
    return;
  }
  for (ServerEntry& server : options.servers)
    for (const ServerEntry& listed : config.servers)
      if (listed.address == server.address) {
        if (server.user.empty()) server.user = listed.user;
        if (server.passwordFile.empty()) server.passwordFile = listed.passwordFile;
        if (server.labelSize.empty()) server.labelSize = listed.labelSize;
        if (server.labelRing.empty()) server.labelRing = listed.labelRing;
      }
}

}  // namespace tavonet::fleet
