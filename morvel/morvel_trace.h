// The Morvel decoder's trace: lines on the debug output when the profile asks for it.
#pragma once

namespace tov {

// True when profile section "Morvel", key "Debug" is 1; read once per process.
bool morv_trace_enabled();

// Writes one trace line (given without its line ending) when tracing is on.
void morv_trace(const char *text);

// Writes "<prefix><number>" as one trace line when tracing is on.
void morv_trace_number(const char *prefix, long long number);

}  // namespace tov
