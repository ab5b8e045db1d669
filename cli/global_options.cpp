#include "cli/global_options.h"

namespace orv::cli {

GlobalOptions& Globals() {
  static GlobalOptions options;
  return options;
}

}  // namespace orv::cli
