// Runs one of the project's programs as a child process, the way a user's shell would, and
// keeps what it printed; a program that does not end, or writes without end, is ended.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/bounds.h"
#include "testkit/temp_folder.h"

namespace test {

struct CommandOutcome {
    int status = -1;  // the exit status, or -1 when the program did not exit
    bool timedOut = false;
    std::string out;
    std::string err;  // with a last line that says so when the program was ended for taking too long
};

// Long enough for the longest run a test makes, sanitized, on a busy machine, by some ten
// times; a program that takes longer is stuck, and is ended so that its test fails.
constexpr int CommandTimeoutSeconds = 30;

// The largest file a program that a test runs may write, its standard output and error
// included: the longest trace a test asks for is some 20 MB. A program that writes on and on
// (a trace without a limit, a loop) is ended by the system there, so that no test fills the disk.
constexpr long CommandFileLimitBytes = 64L << 20;

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// `text` cut at its line ends, without them; a last line with no end is a line too.
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// `text` as one word for the shell, whatever it holds.
inline std::string ShellWord(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Whether an executable `program` lies in one of the folders of PATH, as the shell would find it.
inline bool OnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// In a GoogleTest test: skips it on a machine without DOSBox.
#define SKIP_WITHOUT_DOSBOX()                                                                      \
    if (!test::OnPath("dosbox")) {                                                                 \
        GTEST_SKIP() << "DOSBox is not installed (scripts/setup.sh installs the dosbox package)"; \
    }

// A runner's `arguments` with the trace limit, unless they give one of their own.
inline std::vector<std::string> WithTraceLimit(std::vector<std::string> arguments)
{
    if (std::find(arguments.begin(), arguments.end(), "--trace-limit") == arguments.end()) {
        arguments.insert(arguments.end(), {"--trace-limit", std::to_string(TraceLimitBytes)});
    }
    return arguments;
}

// The trace limit of a run that a test stops itself while it goes on (a signal, a folder moved
// away): as much trace as the file limit lets a program write.
inline const std::string LongRunTraceLimit = std::to_string(CommandFileLimitBytes);

// `arguments` of a program a test starts, with the trace limit when they ask a runner for a
// trace (a runner named directly, or behind timeout or env, which pass the words on), so that
// no runner a test starts traces without it. A run that must go on for long gives its own.
inline std::vector<std::string> BoundedArguments(std::vector<std::string> arguments)
{
    if (std::find(arguments.begin(), arguments.end(), "--trace") != arguments.end()) {
        return WithTraceLimit(std::move(arguments));
    }
    return arguments;
}

// Runs `program` with `arguments`, ended (with what it started) after `timeoutSeconds`.
inline CommandOutcome RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                                 int timeoutSeconds = CommandTimeoutSeconds)
{
    const TempFolder folder("lumivard-command");
    const std::filesystem::path out = folder.Path() / "out";
    const std::filesystem::path err = folder.Path() / "err";
    // The shell's ulimit counts blocks of 512 bytes. timeout(1) signals its whole process
    // group, so a DOSBox that a runner started ends too; one that ignores the signal is killed
    // five seconds later.
    std::string command = "ulimit -f " + std::to_string(CommandFileLimitBytes / 512) + "; timeout -k 5 " +
                          std::to_string(timeoutSeconds) + ' ' + ShellWord(program);
    for (const std::string& argument : BoundedArguments(arguments)) {
        command += ' ' + ShellWord(argument);
    }
    command += " >" + ShellWord(out.string()) + " 2>" + ShellWord(err.string());
    CommandOutcome outcome;
    const int raw = std::system(command.c_str());
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = ReadText(out);
    outcome.err = ReadText(err);
    // 124 after the signal, 137 after the kill.
    outcome.timedOut = outcome.status == 124 || outcome.status == 137;
    if (outcome.timedOut) {
        outcome.err += program + ": ended after " + std::to_string(timeoutSeconds) + " seconds\n";
    }
    if (WIFSIGNALED(raw) ? WTERMSIG(raw) == SIGXFSZ : outcome.status == 128 + SIGXFSZ) {
        outcome.err += program + ": ended for writing a file of more than " +
                       std::to_string(CommandFileLimitBytes) + " bytes\n";
    }
    return outcome;
}

}  // namespace test
