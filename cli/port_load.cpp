#include "cli/port_load.h"

#include <chrono>
#include <future>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/record_output.h"
#include "cli/unit_runs.h"
#include "loader/boot_loader.h"
#include "record/load_record.h"
#include "sequences/text_ids.h"

namespace orv::cli {
namespace {

PortResult Refused(const EventOutput& out, const SharedSession& shared, const PortChoice& port,
                   LoadRefusal refusal) {
  PortResult result;
  result.port = port.portName;
  result.code = kExitAdapterUnusable;
  result.text = Refuse(out, shared, port.portName, refusal);
  return result;
}

}  // namespace

PortResult LoadOnPort(const LoadPlan& plan, const PortChoice& port, PortHost& host,
                      const EventOutput& out, const std::function<void()>& started) {
  const SharedSession& shared = plan.shared;
  const std::string startedAt = RecordTimeNow();
  const auto startedOn = shared.clock->Now();
  PortSession session;
  StartPortSession(session, shared, port, plan.openPort);
  if (started) started();
  PortResult result;
  result.port = port.portName;
  if (!OpenSessionPort(session, shared, out)) {
    result.code = kExitPortUnavailable;
    result.text = shared.Text(text::kPortUnavailable);
    return result;
  }

  // The backup's file is named by the unit, or this port, and this load's time.
  LoadChoices choices = plan.choices;
  if (plan.backupFolder)
    choices.backup = BackupRequest{*plan.backupFolder, port.portName, startedAt};
  RunState run;
  ExchangeGate gate;
  PreparedLoad load = SetUpLoad(UnitLink{*session.worker, session.reply, *shared.texts, host, gate},
                                *shared.settings, run, plan.image, plan.program, choices,
                                [](unsigned size) { return ProgramBootLoader(size).image; });
  if (!load.context) return Refused(out, shared, port, load.refusal);

  result.ran = true;
  host.Serve(run);
  result.outcome = RunLoad(*load.context);
  result.code = ExitCodeFor(result.outcome);
  result.text = OutcomeText(*shared.texts, result.outcome, plan.image.kind, 512);
  if (host.refused()) result.code = kExitPromptRefused;
  result.code = ClosePortAndReport(session, out, result.code);
  const double seconds = std::chrono::duration<double>(shared.clock->Now() - startedOn).count();

  const LoadOutcome& o = result.outcome;
  const LoadRecord record{startedAt,    port.portName,  run.target,    plan.fileName,
                          &plan.image,  o.serialBefore, o.serialAfter, result.code,
                          result.text,  seconds,        o.finding,     o.stoppedWritten,
                          o.backupFile, o.backupFailed};
  bool recorded = WriteRecordLine(out, plan.globals, *shared.texts, RecordLine(record));
  if (o.unusedSerial) {
    recorded &= WriteRecordLine(
        out, plan.globals, *shared.texts,
        UnusedSerialRecordLine({RecordTimeNow(), port.portName, plan.image.kind, *o.unusedSerial}));
  }

  // A load that went well but left no record is not what a production line
  // can accept; the outcome event says so as the exit status does.
  if (result.code == kExitDone && !recorded) result.code = kExitError;
  nlohmann::json event{{"event", "outcome"}, {"code", result.code}, {"text", result.text}};
  if (o.serialAfter) event["serialNumber"] = *o.serialAfter;
  if (o.backupFile) event["backupFile"] = *o.backupFile;
  out.Event(event);
  if (o.done() && o.serialAfter) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "%08u", *o.serialAfter);
    out.Say(shared.Text(text::kSerialNumberHeader) + " " + serial);
  }
  return result;
}

std::vector<PortResult> LoadAtOnce(
    const LoadPlan& plan, std::span<const PortRun> runs,
    const std::function<void(std::size_t index, const PortResult&)>& ended) {
  Clock& clock = *plan.shared.clock;
  std::vector<PortResult> results(runs.size());
  std::vector<std::thread> threads;
  threads.reserve(runs.size());
  {
    // Simulated time stands still while this thread takes part and runs:
    // until every port's thread has its worker, in the order given.
    ClockParticipant starting(clock);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      std::promise<void> joined;
      std::future<void> hasJoined = joined.get_future();
      threads.emplace_back([&, i, joined = std::move(joined)]() mutable {
        ClockParticipant taking(clock);
        // Once it has its worker, the port waits for its turn: the ports
        // run one at a time from their first step, never side by side in
        // whatever order the operating system starts them.
        results[i] = LoadOnPort(plan, runs[i].port, *runs[i].host, *runs[i].out, [&] {
          joined.set_value();
          clock.AwaitTurn();
        });
        if (ended) ended(i, results[i]);
      });
      hasJoined.wait();
    }
    clock.Outside([&] {
      for (std::thread& t : threads) t.join();
    });
  }
  return results;
}

}  // namespace orv::cli
