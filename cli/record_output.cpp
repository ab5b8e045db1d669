#include "cli/record_output.h"

#include "core/utf8_path.h"
#include "record/record_file.h"
#include "sequences/text_ids.h"

namespace orv::cli {

bool WriteRecordLine(const EventOutput& out, const GlobalOptions& globals,
                     const LanguageLibrary& texts, const std::string& line) {
  bool recorded = true;
  const std::string record = "orvload: " + texts.FetchText(text::kProductionRecordName, 512) + ": ";
  auto recordFile = DefaultRecordFile();
  if (!recordFile) {
    out.Complain(record + recordFile.error().message);
    recorded = false;
  } else if (auto appended = AppendRecordLine(*recordFile, line); !appended) {
    out.Complain(record + appended.error().message);
    recorded = false;
  }
  if (!globals.log.empty()) {
    if (auto appended = AppendRecordLine(PathFromUtf8(globals.log), line); !appended) {
      out.Complain("orvload: --log: " + appended.error().message);
      recorded = false;
    }
  }
  return recorded;
}

}  // namespace orv::cli
