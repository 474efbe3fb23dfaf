// The program body and the entries the runtime calls around it: the data and per-thread set-up
// and tear-down, start-up (settings, the fiscal libraries' command line, trace, single instance)
// and shut-down. Program thread only.
#pragma once

#include <string>

#include "platform/data/fixed_string.h"

namespace kvr {

class InstanceLock;

// Set to 1 when this copy found the single-instance lock already taken.
extern long SecondInstance;
CString<1024>& InstanceMutexName();
InstanceLock& InstanceMutex();

void InitThreadData();
void KillThreadData();
void RunSpooler();

// The end-of-session handlers: the session may always end; its end needs nothing.
long OnShutdownQuery(long flag);
void OnShutdownNotice(long flag);

}  // namespace kvr
