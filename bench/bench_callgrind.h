// Callgrind's client requests, so that a run under valgrind --tool=callgrind
// --instr-atstart=no counts only the stretch measured; nothing without valgrind's header.
#pragma once

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif
