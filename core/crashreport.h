// The crash report "errorlog.txt", written when the program faults.
//
// `crashreport_install(thread name)` puts the platform's fault handlers in
// place; on a fault the report is appended to the crash-report path of the
// log paths, once per run, then the fault goes on to the system. Everything
// on the fault road uses only async-signal-safe calls: the facts that need
// other calls (user name, processor count, memory, time zone) are gathered
// at install time.
#pragma once
#include "platform/process.h"

void crashreport_install(const char* thread_name);
// Writes the report for a fault; returns 0. A second call writes nothing.
int crashreport_write(const plat::CrashInfo& info, const char* thread_name);
// The exception text of a fault ("an Access Violation", ...).
const char* crashreport_exception_text(int signo, int code);
