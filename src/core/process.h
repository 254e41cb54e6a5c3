// Child processes: run to the end with both outputs captured, or start
// detached. One interface; this file's body is the POSIX one.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::process {

struct Finished {
  int exit_code = 0;  // a child killed by a signal counts as 128 + signal
  std::string out;    // raw bytes
  std::string err;    // raw bytes
};

// A program text with a "/" is used unchanged; a bare name is looked for in
// the running executable's folder, then in each non-empty PATH entry. The
// error is "program not found", or fs::nul_error for a text holding a NUL.
std::expected<std::string, std::string> find_program(std::string_view program);

// Runs the program with standard input from /dev/null and both outputs on
// pipes drained by one poll loop, then waits without time-out. The error
// describes a start failure: "program not found", fs::nul_error for a
// program, argument or folder holding a NUL (nothing is started), or
// "<message> (os error N)". A poll or read that fails also ends in an error,
// the system's description of it, after the child has ended.
std::expected<Finished, std::string> run(std::string_view program,
                                         const std::vector<std::string>& args,
                                         const std::optional<std::string>& working_folder = {});

enum class Stdio { inherit, null };

// Starts the program and lets go of it: never waited for, and no zombie is
// left behind. A program that cannot be executed is still reported, with the
// same descriptions as run.
std::expected<void, std::string> start_detached(std::string_view program,
                                                const std::vector<std::string>& args,
                                                const std::optional<std::string>& working_folder,
                                                Stdio stdio);

}  // namespace kelvor::process
