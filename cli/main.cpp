#include <unistd.h>

#include <cstdio>

#include "cli/cli_run.h"

int main(int argc, char** argv) {
  return tarnel::RunCli(argc, argv, stdout, stderr, isatty(STDERR_FILENO) != 0);
}
