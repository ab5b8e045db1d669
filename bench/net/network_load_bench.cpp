// A whole bootstrap load by hand (the sample delegate firmware, read-back
// included), once on orv_unit's terminal opened as a local port and once
// through ser2net sharing that terminal over RFC 2217 on the loopback
// address, each on a fresh unit with fresh settings and the same operator
// (the tests' one, who does each step at the unit as its prompt asks). It
// prints each run's time on the wall clock, from orvload's start to its end,
// beside the time orvload itself records for the load, and the network
// run's share of the local one, whose bound is 1.05. With --rounds N the
// pair runs N times, the order turned each round, and the share is that of
// the fastest of each, which a busy machine's stalls disturb least.
//
//   bench_network_load [--firmware FILE] [--rounds N] [--wire-logs FOLDER]
//
// --wire-logs keeps each unit's wire log (local-N.log, network-N.log) there.
// Exit 1 when a load does not end done, 2 over the bound.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/network_peers.h"

namespace {

using namespace orv::testing;

constexpr double kBound = 1.05;

struct Timed {
  bool done = false;
  double wall = 0;    // seconds, orvload's start to its end
  double record = 0;  // seconds, as orvload's production record has it
};

Timed Load(const std::filesystem::path& folder, const std::string& name, bool network,
           const std::string& firmware, const std::string& logs) {
  const auto home = folder / name;
  const std::string log = logs.empty() ? "" : ",log=" + logs + "/" + name + ".log";
  OrvUnit unit(ORV_UNIT, folder / (name + "-unit"), "delegate" + log);
  if (!unit.ready()) return {};
  std::optional<Ser2net> server;
  std::string port = (folder / (name + "-unit")).string();
  if (network) {
    server.emplace(ORV_SER2NET, folder, unit.terminal());
    if (!server->ready()) return {};
    port = server->name();
  }
  const auto run = RunOrvload(ORV_ORVLOAD, home, {"--port", port, "load", "--no-adapter", firmware},
                              &unit, std::chrono::seconds(300));
  Timed timed;
  timed.done = run.status == 0;
  timed.wall = run.took.count();
  std::ifstream record(home / "Orvena" / "loads.jsonl");
  std::string line;
  if (std::getline(record, line))
    timed.record = nlohmann::json::parse(line, nullptr, false).value("seconds", 0.0);
  if (!timed.done) std::fprintf(stderr, "%s: %s\n", name.c_str(), run.errors.c_str());
  return timed;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"A bootstrap load through ser2net beside the same load on the local terminal"};
  std::string firmware = std::string(ORV_SAMPLES_DIR) + "/delegate-2.10.BIN";
  std::string logs;
  int rounds = 1;
  app.add_option("--firmware", firmware, "the firmware file to load");
  app.add_option("--rounds", rounds, "how many times to run the pair")->check(CLI::Range(1, 20));
  app.add_option("--wire-logs", logs, "a folder to keep each unit's wire log in");
  CLI11_PARSE(app, argc, argv);
  if (!std::filesystem::exists(ORV_SER2NET)) {
    std::fprintf(stderr, "ser2net is missing: run tools/install-deps.sh\n");
    return 1;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "orv-bench-XXXXXX").string();
  const std::filesystem::path folder = ::mkdtemp(pattern.data());

  std::printf("bootstrap load by hand, %s\n", std::filesystem::path(firmware).filename().c_str());
  double fastestLocal = 0, fastestNetwork = 0;
  bool done = true;
  for (int round = 1; round <= rounds && done; ++round) {
    const std::string n = std::to_string(round);
    Timed local, network;
    for (const bool net : {round % 2 == 0, round % 2 != 0}) {
      (net ? network : local) =
          Load(folder, (net ? "network-" : "local-") + n, net, firmware, logs);
      done = done && (net ? network : local).done;
    }
    if (!done) break;
    std::printf("  local terminal      %6.1f s  (recorded %5.1f s)\n", local.wall, local.record);
    std::printf("  rfc2217 via ser2net %6.1f s  (recorded %5.1f s)\n", network.wall,
                network.record);
    fastestLocal = round == 1 ? local.wall : std::min(fastestLocal, local.wall);
    fastestNetwork = round == 1 ? network.wall : std::min(fastestNetwork, network.wall);
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  if (!done) return 1;

  const double share = fastestNetwork / fastestLocal;
  std::printf("  network / local     %6.3f   (bound %.2f)\n", share, kBound);
  return share <= kBound ? 0 : 2;
}
