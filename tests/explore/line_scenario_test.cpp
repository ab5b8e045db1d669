// The production-line picker: a function of the seed alone, and the fixed
// range CI runs reaches every kind of port, fault, answer and second process
// a line can meet.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "line_scenario.h"

namespace orv::explore {
namespace {

TEST(LineScenario, TheFixedRangeReachesWhatALineCanMeet) {
  std::set<std::string> seen;
  for (std::uint64_t seed = 1; seed <= ORV_LINE_CI_SEEDS; ++seed) {
    const LineScenario s = PickLineScenario(seed);
    EXPECT_EQ(Describe(PickLineScenario(seed)), Describe(s)) << seed;
    ASSERT_GE(s.ports.size(), 2u) << seed;
    ASSERT_LE(s.ports.size(), 8u) << seed;
    seen.insert(std::to_string(s.ports.size()) + " ports");
    // Every unit a name of its own, across both processes: two ports on one
    // unit would share its state and its log.
    std::set<std::string> names;
    for (const auto* group : {&s.ports, &s.otherProcess}) {
      for (const LinePort& p : *group) {
        EXPECT_TRUE(names.insert(p.unit.substr(p.unit.find(",id="))).second) << seed;
        if (!p.refusedPrompts.empty()) seen.insert("a refused question");
        for (const char* fault :
             {"ber-to-unit", "ber-to-host", "drop-to-unit", "drop-to-host", "noise-to-host", "mute",
              "stuck-cell", "weak-cell", "power-loss-ms"})
          if (p.unit.find(std::string(",") + fault) != std::string::npos) seen.insert(fault);
      }
    }
    if (!s.otherProcess.empty()) seen.insert("a second orvload");
    if (s.direct) seen.insert("direct load");
    if (s.fileKind == sim::UnitKind::kCentral) seen.insert("central file");
    if (s.ctrlC) seen.insert("Ctrl-C");
    if (!s.counter) seen.insert("no counter");
    if (s.counter && *s.counter >= 0xFFFFF0) seen.insert("counter near the top");
  }
  for (const std::string wanted :
       {"2 ports", "8 ports", "a refused question", "a second orvload", "direct load",
        "central file", "Ctrl-C", "no counter", "counter near the top", "ber-to-unit",
        "ber-to-host", "drop-to-unit", "drop-to-host", "noise-to-host", "mute", "stuck-cell",
        "weak-cell", "power-loss-ms"})
    EXPECT_TRUE(seen.count(wanted))
        << wanted << " is not in the first " << ORV_LINE_CI_SEEDS << " seeds";
}

}  // namespace
}  // namespace orv::explore
