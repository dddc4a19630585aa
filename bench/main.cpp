// SPDX-License-Identifier: MIT
// tavonet-bench: upload and status-query benchmark of the plug-in against libcurl, a raw TCP
// stream and a plain C chunked client, all against one discarding loopback sink, with the
// root interface's delete time and `tavonet info` beside curl; prints a Markdown table.
#include <curl/curl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cases.h"
#include "curl_driver.h"
#include "lifecycle.h"
#include "plain_driver.h"
#include "plugin_driver.h"
#include "raw_driver.h"
#include "sink_server.h"
#include "stats.h"
#include "table.h"

#ifndef TAVONET_BENCH_PLUGIN_PATH
#define TAVONET_BENCH_PLUGIN_PATH "libTavoNET.so"
#endif

using namespace tavonet::bench;

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;
constexpr uint64_t kGiB = 1024 * kMiB;
constexpr size_t kPlugin = 0, kCurl = 1, kRaw = 2, kPlain = 3, kDrivers = 4;

struct Options {
  bool quick = false;
  int rounds = 5;
  std::string plugin = TAVONET_BENCH_PLUGIN_PATH;
  std::string out;
  std::string note;
  std::string tavonet;    // the host tool, for the command case
  std::string simulator;  // tavonet-sim, for the command case
  uint64_t imageMiB = 0;  // overrides the size of the big image
  std::vector<std::string> only;
  std::vector<std::string> drivers;
  std::vector<size_t> pieces;  // piece sizes of the throughput case, KiB
  // The memory child: uploads one image with one driver and exits.
  std::string memoryChild;
  uint64_t childSize = 0;
  size_t childPiece = 0;
  int httpPort = 0;
  int rawPort = 0;
};

std::vector<char> PieceData() {
  std::vector<char> data(kMiB);
  std::mt19937 random(8);
  for (auto& c : data) c = char(random());
  return data;
}

std::string SizeText(uint64_t bytes) {
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes / kKiB) + " KiB";
}

int RunMemoryChild(const Options& o) {
  if (o.childPiece < 1 || o.childPiece > kMiB || o.childSize < 1) {
    fprintf(stderr, "memory child: --size >= 1 and --piece 1 .. %llu needed\n",
            static_cast<unsigned long long>(kMiB));
    return 2;
  }
  const std::vector<char> data = PieceData();
  std::unique_ptr<Driver> driver;
  if (o.memoryChild == "plugin") {
    auto plugin = std::make_unique<PluginDriver>();
    std::string error;
    if (!plugin->Open(o.plugin, o.httpPort, &error)) {
      fprintf(stderr, "memory child: %s\n", error.c_str());
      return 1;
    }
    driver = std::move(plugin);
  } else if (o.memoryChild == "curl") {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    driver = std::make_unique<CurlDriver>(o.httpPort);
  } else if (o.memoryChild == "plain") {
    driver = std::make_unique<PlainDriver>(o.httpPort);
  } else {
    driver = std::make_unique<RawDriver>(o.rawPort, o.httpPort);
  }
  const UploadResult r = driver->Upload(o.childSize, o.childPiece, data.data());
  if (!r.ok) fprintf(stderr, "memory child: %s\n", r.error.c_str());
  return r.ok ? 0 : 1;
}

std::string Machine() {
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) {
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  utsname u{};
  uname(&u);
  return cpu + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, Linux " +
         u.release + ", libcurl " + curl_version_info(CURLVERSION_NOW)->version;
}

std::string Cell(bool failed, double value, int decimals) {
  return failed ? "failed" : Fixed(value, decimals);
}

std::string Ratio(double value) { return Fixed(value, 2) + "x"; }

std::string Met(bool met) { return met ? "yes" : "**no**"; }

struct Report {
  Table table{{"case", "TavoNET", "libcurl", "raw TCP", "plain C", "vs libcurl", "vs raw TCP",
               "vs plain C", "goal", "met"}};
  std::vector<std::string> notes;
};

void AddThroughput(Report& report, const ThroughputResult& r, bool havePlugin) {
  const std::string name = SizeText(r.size) + " in " + SizeText(r.piece) + " pieces";
  const double gib = double(r.size) / double(kGiB);
  std::vector<double> mibs[kDrivers], cpu[kDrivers], share[kDrivers];
  bool failed[kDrivers] = {!havePlugin, false, false, false};
  bool ran[kDrivers] = {};
  for (size_t d = 0; d < kDrivers; ++d)
    for (const auto& s : r.samples[d]) {
      ran[d] = ran[d] || s.ok || !s.error.empty();
      if (!s.ok) {
        if (!failed[d] && !s.error.empty()) report.notes.push_back(name + ": " + s.error);
        failed[d] = true;
        continue;
      }
      mibs[d].push_back(double(r.size) / double(kMiB) / s.seconds);
      cpu[d].push_back(s.cpuSeconds / gib);
      share[d].push_back(s.sinkShare);
    }
  // Per-round ratios of the plug-in against each other driver: speed (their time over ours)
  // and CPU (ours over theirs).
  std::vector<double> speed[kDrivers], cpuRatio[kDrivers];
  for (size_t i = 0; i < r.samples[0].size(); ++i) {
    const auto& p = r.samples[kPlugin][i];
    if (!p.ok) continue;
    for (size_t d = 1; d < kDrivers; ++d) {
      const auto& o = r.samples[d][i];
      if (!o.ok) continue;
      speed[d].push_back(o.seconds / p.seconds);
      cpuRatio[d].push_back(p.cpuSeconds / o.cpuSeconds);
    }
  }
  const bool small = r.piece < 64 * kKiB;
  const double curlGoal = small ? 2.0 : 1.3;
  const bool pOk = !failed[kPlugin];
  const auto ratio = [&](const std::vector<double>& v) { return pOk && !v.empty() ? Ratio(Median(v)) : ""; };
  const bool tputMet = pOk && !speed[kCurl].empty() && Median(speed[kCurl]) >= curlGoal &&
                       !speed[kPlain].empty() && Median(speed[kPlain]) >= 0.95;
  const auto cells = [&](const std::vector<double> (&v)[kDrivers], int decimals) {
    std::vector<std::string> out;
    for (size_t d = 0; d < kDrivers; ++d)
      out.push_back(ran[d] ? Cell(failed[d], Median(v[d]), decimals) : "");
    return out;
  };
  std::vector<std::string> row = {name + ", MiB/s"};
  for (auto& c : cells(mibs, 0)) row.push_back(c);
  row.insert(row.end(), {ratio(speed[kCurl]), ratio(speed[kRaw]), ratio(speed[kPlain]),
                         std::string(">= 0.95x plain C, >= ") + (small ? "2" : "1.3") + "x libcurl",
                         Met(tputMet)});
  report.table.AddRow(row);
  row = {name + ", CPU s/GiB"};
  for (auto& c : cells(cpu, 3)) row.push_back(c);
  row.insert(row.end(), {ratio(cpuRatio[kCurl]), ratio(cpuRatio[kRaw]), ratio(cpuRatio[kPlain]),
                         "<= plain C's",
                         Met(pOk && !cpuRatio[kPlain].empty() && Median(cpuRatio[kPlain]) <= 1.0)});
  report.table.AddRow(row);
  double maxShare = 0;
  row = {name + ", sink CPU share (max)"};
  for (size_t d = 0; d < kDrivers; ++d) {
    row.push_back(ran[d] ? Cell(failed[d], Max(share[d]) * 100, 0) + "%" : "");
    maxShare = std::max(maxShare, Max(share[d]));
  }
  row.insert(row.end(), {"", "", "", "< 80% of a core", Met(maxShare < 0.8)});
  report.table.AddRow(row);
}

void AddSmallUploads(Report& report, const SmallUploadsResult& r, bool havePlugin) {
  const std::string name =
      std::to_string(r.count) + " x " + SizeText(r.size) + " in " + SizeText(r.piece) + " pieces";
  double maxEnd[2] = {0, 0};
  std::vector<double> p99[2], shares;
  bool failed[2] = {!havePlugin || !r.errors[kPlugin].empty(), !r.errors[kCurl].empty()};
  for (size_t d = 0; d < 2; ++d) {
    if (!r.errors[d].empty()) report.notes.push_back(name + ": " + r.errors[d]);
    for (size_t i = 0; i < r.endSeconds[d].size(); ++i) {
      const auto& ends = r.endSeconds[d][i];
      if (ends.empty()) continue;
      maxEnd[d] = std::max(maxEnd[d], Max(ends));
      p99[d].push_back(Percentile(ends, 0.99));
      shares.push_back(r.sinkShare[d][i]);
    }
  }
  std::vector<double> p99Ratio;
  for (size_t i = 0; i < std::min(p99[0].size(), p99[1].size()); ++i)
    p99Ratio.push_back(p99[0][i] / p99[1][i]);
  const bool pOk = !failed[0];
  report.table.AddRow({name + ", EndData max ms", Cell(failed[0], maxEnd[0] * 1e3, 2),
                       Cell(failed[1], maxEnd[1] * 1e3, 2), "", "", "", "", "", "none over 30 ms",
                       Met(pOk && maxEnd[0] <= 0.030)});
  report.table.AddRow({name + ", EndData p99 ms", Cell(failed[0], Median(p99[0]) * 1e3, 2),
                       Cell(failed[1], Median(p99[1]) * 1e3, 2), "", "",
                       pOk && !failed[1] ? Ratio(Median(p99Ratio)) : "", "", "",
                       "p99 <= libcurl's", Met(pOk && !failed[1] && Median(p99Ratio) <= 1.0)});
  report.table.AddRow({name + ", sink CPU share (max)", "", "", "", "", "", "", "",
                       "< 80% of a core",
                       Met(Max(shares) < 0.8) + " (" + Fixed(Max(shares) * 100, 0) + "%)"});
}

void AddQueries(Report& report, const QueryResult& r, bool havePlugin) {
  const std::string name = std::to_string(r.count) + " status queries, fresh connections";
  bool failed[kDrivers] = {!havePlugin || !r.errors[kPlugin].empty(), !r.errors[kCurl].empty(),
                           !r.errors[kRaw].empty(), !r.errors[kPlain].empty()};
  for (size_t d = 0; d < kDrivers; ++d)
    if (!r.errors[d].empty()) report.notes.push_back(name + ": " + r.errors[d]);
  std::vector<double> vs[kDrivers];
  for (size_t i = 0; i < r.perSecond[0].size(); ++i)
    for (size_t d = 1; d < kDrivers; ++d)
      if (r.perSecond[d][i] > 0) vs[d].push_back(r.perSecond[kPlugin][i] / r.perSecond[d][i]);
  const bool pOk = !failed[0];
  std::vector<std::string> row = {name + ", per s"};
  for (size_t d = 0; d < kDrivers; ++d) row.push_back(Cell(failed[d], Median(r.perSecond[d]), 0));
  for (size_t d = 1; d < kDrivers; ++d)
    row.push_back(pOk && !failed[d] ? Ratio(Median(vs[d])) : "");
  row.insert(row.end(), {">= plain C", Met(pOk && !failed[kPlain] && Median(vs[kPlain]) >= 1.0)});
  report.table.AddRow(row);

  // The querying process's own CPU (the sink is another process): what the client costs,
  // apart from the round trips it waits for.
  std::vector<double> cpuVs[kDrivers];
  for (size_t i = 0; i < r.cpuMicros[0].size(); ++i)
    for (size_t d = 1; d < kDrivers; ++d)
      if (r.cpuMicros[d][i] > 0) cpuVs[d].push_back(r.cpuMicros[kPlugin][i] / r.cpuMicros[d][i]);
  std::vector<std::string> cpuRow = {name + ", CPU us per query"};
  for (size_t d = 0; d < kDrivers; ++d) cpuRow.push_back(Cell(failed[d], Median(r.cpuMicros[d]), 1));
  for (size_t d = 1; d < kDrivers; ++d)
    cpuRow.push_back(pOk && !failed[d] ? Ratio(Median(cpuVs[d])) : "");
  cpuRow.insert(cpuRow.end(), {"<= 1.1x plain C", Met(pOk && !failed[kPlain] &&
                                                       Median(cpuVs[kPlain]) <= 1.1)});
  report.table.AddRow(cpuRow);
}

// Peak memory of one upload per driver and image size, each in a child process of its own.
void AddPeakMemory(Report& report, const Options& o, const char* self, const SinkServer& sink,
                   bool havePlugin, const uint64_t (&sizes)[2]) {
  const char* names[kDrivers] = {"plugin", "curl", "raw", "plain"};
  long rss[kDrivers][2];
  for (size_t d = 0; d < kDrivers; ++d)
    for (size_t s = 0; s < 2; ++s) {
      rss[d][s] = d == kPlugin && !havePlugin
                      ? -1
                      : PeakMemoryKiB({self, "--memory-child", names[d], "--plugin", o.plugin,
                                       "--size", std::to_string(sizes[s]), "--piece",
                                       std::to_string(64 * kKiB), "--http-port",
                                       std::to_string(sink.httpPort()), "--raw-port",
                                       std::to_string(sink.rawPort())});
      fprintf(stderr, "  %-6s %s: %ld KiB\n", names[d], SizeText(sizes[s]).c_str(), rss[d][s]);
    }
  for (size_t s = 0; s < 2; ++s) {
    std::vector<std::string> row = {"peak RSS, " + SizeText(sizes[s]) +
                                    " image in 64 KiB pieces, KiB"};
    for (size_t d = 0; d < kDrivers; ++d)
      row.push_back(rss[d][s] < 0 ? "failed" : std::to_string(rss[d][s]));
    report.table.AddRow(row);
  }
  std::vector<std::string> row = {"peak RSS growth, " + SizeText(sizes[0]) + " to " +
                                  SizeText(sizes[1]) + ", KiB"};
  for (size_t d = 0; d < kDrivers; ++d)
    row.push_back(rss[d][0] < 0 || rss[d][1] < 0 ? "failed"
                                                  : std::to_string(rss[d][1] - rss[d][0]));
  const bool met = rss[kPlugin][0] >= 0 && rss[kPlugin][1] >= 0 &&
                   rss[kPlugin][1] - rss[kPlugin][0] <= 1024;
  row.insert(row.end(), {"", "", "", "<= 1024 KiB", Met(met)});
  report.table.AddRow(row);
}

void AddRootDeletes(Report& report, const RootDeleteResult& r, int count) {
  const std::string name = "root interface delete, " + std::to_string(count) +
                           " at random moments of the cycle";
  if (!r.error.empty()) report.notes.push_back(name + ": " + r.error);
  const bool ok = r.error.empty() && int(r.seconds.size()) == count;
  report.table.AddRow({name + ", median ms", Cell(!ok, Median(r.seconds) * 1e3, 2)});
  report.table.AddRow({name + ", max ms", Cell(!ok, Max(r.seconds) * 1e3, 2), "", "", "", "", "",
                       "", "<= 50 ms", Met(ok && Max(r.seconds) <= 0.050)});
}

void AddInfoVsCurl(Report& report, const CommandTimesResult& r, int rounds) {
  const std::string name = "`tavonet info HOST:PORT` (libcurl: curl fetching the status), " +
                           std::to_string(rounds) + " runs, wall ms";
  if (!r.error.empty()) report.notes.push_back(name + ": " + r.error);
  const bool ok = r.error.empty() && int(r.ratio.size()) == rounds;
  // This ratio is a time: ours over curl's.
  report.table.AddRow({name, Cell(!ok, Median(r.tool) * 1e3, 1), Cell(!ok, Median(r.curl) * 1e3, 1),
                       "", "", ok ? Ratio(Median(r.ratio)) + " the time" : "", "", "",
                       "<= 5x curl's time", Met(ok && Median(r.ratio) <= 5.0)});
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Upload and status-query benchmark: TavoNET against libcurl and raw TCP"};
  app.add_flag("--quick", o.quick, "smaller sizes and counts, for a smoke run");
  app.add_option("--rounds", o.rounds, "interleaved rounds per case")->check(CLI::Range(1, 50));
  app.add_option("--plugin", o.plugin, "path of libTavoNET.so");
  app.add_option("--out", o.out, "also write the table to this file");
  app.add_option("--note", o.note, "a line printed under the title (commit, build)");
  app.add_option("--image-mib", o.imageMiB, "size of the big image in MiB (default 4096, quick 256)");
  app.add_option("--only", o.only, "run only these cases")
      ->check(CLI::IsMember({"throughput", "small", "queries", "memory", "delete", "info"}));
  app.add_option("--drivers", o.drivers, "run only these drivers")
      ->check(CLI::IsMember({"plugin", "curl", "raw", "plain"}));
  app.add_option("--tavonet", o.tavonet, "path of the tavonet tool (the info case)");
  app.add_option("--simulator", o.simulator, "path of tavonet-sim (the info case)");
  app.add_option("--pieces", o.pieces, "piece sizes of the throughput case in KiB (4 64 1024)")
      ->check(CLI::Range(size_t(1), size_t(1024)));
  app.add_option("--memory-child", o.memoryChild, "internal: one upload for the memory case")
      ->check(CLI::IsMember({"plugin", "curl", "raw", "plain"}));
  app.add_option("--size", o.childSize, "internal: image size of the memory child");
  app.add_option("--piece", o.childPiece, "internal: piece size of the memory child");
  app.add_option("--http-port", o.httpPort, "internal: the sink's HTTP port");
  app.add_option("--raw-port", o.rawPort, "internal: the sink's raw port");
  CLI11_PARSE(app, argc, argv);
  if (!o.memoryChild.empty()) return RunMemoryChild(o);

  // The sink forks while this process is still single-threaded.
  SinkServer sink;
  if (!sink.Start()) {
    fprintf(stderr, "the sink could not start\n");
    return 1;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::vector<char> data = PieceData();

  const uint64_t bigSize = o.imageMiB > 0 ? o.imageMiB * kMiB : o.quick ? 256 * kMiB : 4 * kGiB;
  auto wanted = [&](const char* name) {
    return o.only.empty() || std::find(o.only.begin(), o.only.end(), name) != o.only.end();
  };
  const int smallCount = o.quick ? 200 : 1000;
  const int queryCount = o.quick ? 1000 : 5000;
  const uint64_t memorySizes[2] = {o.quick ? 64 * kMiB : kGiB, o.quick ? 256 * kMiB : 4 * kGiB};

  auto plugin = std::make_unique<PluginDriver>();
  std::string error;
  const bool havePlugin = plugin->Open(o.plugin, sink.httpPort(), &error);
  if (!havePlugin) fprintf(stderr, "TavoNET: %s; measuring without it\n", error.c_str());
  CurlDriver curl(sink.httpPort());
  RawDriver raw(sink.rawPort(), sink.httpPort());
  PlainDriver plain(sink.httpPort());
  std::vector<Driver*> all = {havePlugin ? plugin.get() : nullptr, &curl, &raw, &plain};
  const char* driverNames[kDrivers] = {"plugin", "curl", "raw", "plain"};
  for (size_t d = 0; d < kDrivers && !o.drivers.empty(); ++d)
    if (std::find(o.drivers.begin(), o.drivers.end(), driverNames[d]) == o.drivers.end())
      all[d] = nullptr;
  if (o.pieces.empty()) o.pieces = {4, 64, 1024};
  std::vector<Driver*> httpOnly = {all[kPlugin], all[kCurl]};

  Report report;
  if (!havePlugin) report.notes.push_back("TavoNET: " + error);

  fprintf(stderr, "warm-up\n");
  RunThroughput(sink, all, 64 * kMiB, 64 * kKiB, 1, data.data());
  for (const size_t pieceKiB : o.pieces) {
    if (!wanted("throughput")) break;
    const size_t piece = pieceKiB * kKiB;
    fprintf(stderr, "%s in %s pieces\n", SizeText(bigSize).c_str(), SizeText(piece).c_str());
    AddThroughput(report, RunThroughput(sink, all, bigSize, piece, o.rounds, data.data()),
                  havePlugin);
  }
  if (wanted("small")) {
    fprintf(stderr, "%d uploads of 1 MiB in 4 KiB pieces\n", smallCount);
    AddSmallUploads(report,
                    RunSmallUploads(sink, httpOnly, smallCount, kMiB, 4 * kKiB, o.rounds, data.data()),
                    havePlugin);
  }
  if (wanted("queries")) {
    fprintf(stderr, "%d status queries\n", queryCount);
    AddQueries(report, RunQueries(sink, all, queryCount, o.rounds), havePlugin);
  }
  if (wanted("memory")) {
    fprintf(stderr, "peak memory\n");
    AddPeakMemory(report, o, argv[0], sink, havePlugin, memorySizes);
  }
  if (wanted("delete") && havePlugin) {
    const int count = o.quick ? 20 : 100;
    fprintf(stderr, "%d root interface deletes\n", count);
    // A cycle without answers lasts about 2 s; the waits reach a little past its end.
    AddRootDeletes(report, RunRootDeletes(o.plugin, count, 2.2), count);
  }
  if (wanted("info") && !o.tavonet.empty() && !o.simulator.empty()) {
    const int rounds = o.quick ? 10 : 30;
    fprintf(stderr, "%d runs of tavonet info and curl\n", rounds);
    AddInfoVsCurl(report, RunInfoVsCurl(o.tavonet, o.simulator, o.plugin, rounds), rounds);
  }
  sink.Stop();
  plugin.reset();  // its discovery thread's last line goes out before the table

  std::ostringstream text;
  char date[64];
  const time_t now = time(nullptr);
  strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", gmtime(&now));
  text << "# Upload and status-query benchmark" << (o.quick ? " (quick)" : "") << "\n\n"
       << date << "; " << Machine() << "; " << o.rounds
       << " interleaved rounds, medians (ratios: median of the per-round ratios)"
       << (o.note.empty() ? "" : "; " + o.note) << ".\n\n"
       << report.table.Render();
  if (!report.notes.empty()) {
    text << "\nFailures:\n";
    for (const auto& n : report.notes) text << "- " << n << "\n";
  }
  fputs(text.str().c_str(), stdout);
  if (!o.out.empty()) {
    std::ofstream file(o.out);
    file << text.str();
    if (!file) {
      fprintf(stderr, "cannot write %s\n", o.out.c_str());
      return 1;
    }
  }
  curl_global_cleanup();
  return 0;
}
