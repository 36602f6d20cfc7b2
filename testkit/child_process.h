// One of the project's programs started in the background, for a test that acts on it while it
// runs: signals it, stops it, changes its files, or presses keys in its window. Its standard
// output and standard error go to files, or stay the test's own; the signals that end a run are
// at their default in it, whatever the test inherited (a shell's background job starts with INT
// ignored); it may write no file larger than testkit/run_command.h lets a program that a test
// runs write. Killed when the object goes, should the test leave it running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/run_command.h"

extern char** environ;

namespace test {

// Changes to the test's environment for a child: variables set to a value, or unset (nullptr).
using Environment = std::vector<std::pair<std::string, const char*>>;

struct ChildOutputs {
    std::filesystem::path out;  // empty: the test's own standard output
    std::filesystem::path err;  // empty: the test's own standard error
};

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const ChildOutputs& outputs = {}, const Environment& environment = {})
    {
        // Everything the child needs is made here: between fork and exec it only opens the
        // outputs, sets its limit and signals, and execs.
        std::vector<std::string> words = {program};
        const std::vector<std::string> bounded = BoundedArguments(arguments);
        words.insert(words.end(), bounded.begin(), bounded.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string text = *variable;
            bool changed = false;
            for (const auto& change : environment) {
                changed = changed || text.rfind(change.first + '=', 0) == 0;
            }
            if (!changed) {
                variables.push_back(text);
            }
        }
        for (const auto& [name, value] : environment) {
            if (value != nullptr) {
                variables.push_back(name + '=' + value);
            }
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        const std::string out = outputs.out.string();
        const std::string err = outputs.err.string();
        pid_ = fork();
        if (pid_ == 0) {
            Become(argv.data(), envp.data(), out.c_str(), err.c_str());
        }
    }
    ~ChildProcess()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::kill(pid_, SIGCONT);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }

    // Stops it and returns once it has stopped; false when it ended first (its status is then
    // status()).
    bool Stop()
    {
        ::kill(pid_, SIGSTOP);
        int status = 0;
        if (::waitpid(pid_, &status, WUNTRACED) != pid_ || WIFSTOPPED(status)) {
            return true;
        }
        ended_ = true;
        status_ = status;
        return false;
    }

    // Waits up to `seconds` for it to end; whether it did. Its wait status (WIFEXITED,
    // WIFSIGNALED) is then status().
    bool WaitFor(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!ended_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_ && (WIFEXITED(status) || WIFSIGNALED(status))) {
                ended_ = true;
                status_ = status;
            } else if (done < 0) {
                ended_ = true;
            } else if (std::chrono::steady_clock::now() > end) {
                return false;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }
    int status() const { return status_; }

    // Its exit status, 128 and the signal's number when a signal ended it, or -1 while it runs.
    int ExitStatus() const
    {
        if (!ended_ || status_ < 0) {
            return -1;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

private:
    // In the child: the outputs, the file limit and the signals, then the program.
    [[noreturn]] static void Become(char* const* argv, char* const* envp, const char* out, const char* err)
    {
        const int flags = O_WRONLY | O_CREAT | O_TRUNC;
        if (*out != '\0') {
            const int file = ::open(out, flags, 0644);
            if (file != STDOUT_FILENO) {
                ::dup2(file, STDOUT_FILENO);
                ::close(file);
            }
        }
        if (*err != '\0') {
            const int file = ::open(err, flags, 0644);
            if (file != STDERR_FILENO) {
                ::dup2(file, STDERR_FILENO);
                ::close(file);
            }
        }
        const rlimit files{CommandFileLimitBytes, CommandFileLimitBytes};
        ::setrlimit(RLIMIT_FSIZE, &files);
        struct sigaction standard;
        std::memset(&standard, 0, sizeof standard);
        standard.sa_handler = SIG_DFL;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            ::sigaction(signal, &standard, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// Checks `condition` until it holds, for up to `seconds`, without a pause between the checks
// (what is waited for may last only milliseconds); whether it came to hold.
inline bool Eventually(const std::function<bool()>& condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::yield();
    }
    return condition();
}

}  // namespace test
