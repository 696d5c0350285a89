// Host programs started from an argument vector. No shell ever sees the arguments, so a
// path with spaces, quotes or shell characters reaches the program as one literal word.
// Sections: lookup, running.
#pragma once
#include <string>
#include <vector>

namespace platform {

// ---- lookup -------------------------------------------------------------------

// The host path of an executable: a name with a slash as given, else the first match in
// PATH. Empty when there is none that this process may run.
std::string FindExecutable(const std::string &name);

// ---- running --------------------------------------------------------------------

constexpr int PROCESS_NOT_STARTED = -1;

// Where a child's standard output and error go: host files, created or emptied; an
// empty name discards the stream. Error may name the same file as output: both then
// share it, in the order written.
struct ProcessOutput {
    std::string output;
    std::string error;
};

// Runs argv[0] (looked up as FindExecutable does) with argv as its arguments, standard
// input from /dev/null, and waits for it. Returns its exit status, 128 + the signal when
// a signal ended it, or PROCESS_NOT_STARTED when it could not be started.
int RunProcess(const std::vector<std::string> &argv, const ProcessOutput &streams);

}  // namespace platform
