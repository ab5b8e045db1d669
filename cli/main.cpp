// orvload: the command line of the firmware loader.
#include "cli/orvload.h"

int main(int argc, char** argv) {
  return orv::cli::RunOrvload(argc, argv);
}
