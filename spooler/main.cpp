#include "platform/command_line.h"

int main(int argc, char** argv) {
  kvr::SetProgramArguments(argc, argv);
  return 0;
}
