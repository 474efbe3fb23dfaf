// The runtime's part: data set-up, the first thread's set-up, the program body, and the
// tear-downs in reverse order.
#include "platform/runtime/command_line.h"
#include "platform/runtime/event_runtime.h"
#include "spooler/program_data.h"
#include "spooler/run_spooler.h"

int main(int argc, char** argv) {
  kvr::SetProgramArguments(argc, argv);
  kvr::EventRuntime::Instance().InstallSignalHandlers();
  kvr::InitProgramData();
  kvr::InitThreadData();
  kvr::RunSpooler();
  kvr::KillThreadData();
  kvr::KillProgramData();
  return 0;
}
