// The runners' output files against what a user may do with the names they give: a file the user
// may not write, the null device named twice, a closed standard output named by a path, and a
// relative name in a folder whose own path is longer than the system takes.

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/runner/output_file.h"
#include "testkit/child_process.h"
#include "testkit/run_command.h"
#include "testkit/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;

// In a process of its own, as the nobody account where the test runs as root: every file in
// `names` of the current folder is refused as the trace, named with the system's reason, and
// stays as it was. Ends the process with 0 when all held, 1 and what went wrong otherwise.
[[noreturn]] void WriteAsNobody(const std::vector<std::string>& names)
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)) {
        std::fprintf(stderr, "cannot give up root\n");
        std::_Exit(2);
    }
    bool held = true;
    for (const std::string& name : names) {
        struct stat before {};
        ::stat(name.c_str(), &before);
        sim::OutputFile file;
        std::string error;
        const bool opened = file.Open(name, "the trace", sim::OutputFile::OnEarlyExit::Discard, &error);
        if (opened) {
            file.Write("trace\n", 6);
            file.Commit(&error);
        }
        struct stat after {};
        ::stat(name.c_str(), &after);
        const std::string expected = "cannot write the trace to '" + name + "': Permission denied";
        if (opened || error != expected || after.st_ino != before.st_ino || after.st_uid != before.st_uid ||
            after.st_size != before.st_size) {
            std::fprintf(stderr, "%s: %s (%s)\n", name.c_str(), opened ? "replaced" : "refused", error.c_str());
            held = false;
        }
    }
    std::_Exit(held ? 0 : 1);
}

// A file that the shell would not let the user write is not replaced by an output, though the
// folder would let a new file take its place: root's file in a folder of the user's, and a file
// of the user's own of mode 444.
TEST(OutputFile, AFileTheUserMayNotWriteIsRefusedAsTheShellWouldRefuseIt)
{
    const test::TempFolder folder("lumivard-output-locked");
    const fs::path place = folder.Path() / "place";
    fs::create_directory(place);
    std::vector<std::string> names;
    const bool root = ::geteuid() == 0;
    // The user's folder, which the unprivileged user can reach from the one above.
    fs::permissions(folder.Path(), fs::perms::owner_all | fs::perms::others_exec);
    if (root) {
        ASSERT_EQ(::chown(place.c_str(), Nobody, Nobody), 0) << std::strerror(errno);
        folder.Write("place/roots.txt", std::string("root's"));
        ASSERT_EQ(::chmod((place / "roots.txt").c_str(), 0644), 0);
        names.push_back("roots.txt");
    }
    folder.Write("place/locked.txt", std::string("read only"));
    if (root) {
        ASSERT_EQ(::chown((place / "locked.txt").c_str(), Nobody, Nobody), 0);
    }
    ASSERT_EQ(::chmod((place / "locked.txt").c_str(), 0444), 0);
    names.push_back("locked.txt");
    ASSERT_EQ(::chdir(place.c_str()), 0);
    EXPECT_EXIT(WriteAsNobody(names), ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(test::ReadText(place / "locked.txt"), "read only");
}

// The null device keeps nothing of what it is given: any number of outputs may go there. Any
// other file that two outputs reach is refused.
TEST(OutputFile, TheNullDeviceTakesEveryOutputAndOneFileTakesOne)
{
    const test::TempFolder folder("lumivard-output-null");
    const struct {
        std::string first;
        std::string second;
        bool same;
    } cases[] = {
        {"/dev/null", "/dev/null", false},
        {"/dev/null", (folder.Path() / "trace.txt").string(), false},
        {(folder.Path() / "trace.txt").string(), (folder.Path() / "." / "trace.txt").string(), true},
        {(folder.Path() / "trace.txt").string(), folder.Path().string() + "//trace.txt", true},
        {(folder.Path() / "trace.txt").string(), (folder.Path() / "shot.png").string(), false},
    };
    for (const auto& item : cases) {
        sim::OutputFile first;
        sim::OutputFile second;
        std::string error;
        ASSERT_TRUE(first.Open(item.first, "the trace", sim::OutputFile::OnEarlyExit::Discard, &error)) << error;
        ASSERT_TRUE(second.Open(item.second, "the screenshot", sim::OutputFile::OnEarlyExit::Discard, &error)) << error;
        EXPECT_EQ(first.SameTarget(second), item.same) << item.first << " and " << item.second;
    }
}

int RunShell(const std::string& command)
{
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A standard descriptor closed when the runner starts, named by a path: refused as "-" is, with
// nothing written, where the trace would have gone nowhere with status 0.
TEST(OutputFile, AClosedStandardOutputIsRefusedByWhateverNameItIsGiven)
{
    const test::TempFolder folder("lumivard-output-closed");
    const std::string lumivard = test::ShellWord(LUMIVARD_BINARY);
    const fs::path err = folder.Path() / "err";
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
        EXPECT_EQ(RunShell(lumivard + " --keys none --trace " + name + " >&- 2>" + test::ShellWord(err.string())), 2)
            << name;
        EXPECT_EQ(test::ReadText(err), std::string("lumivard: cannot write the trace to '") + name +
                                           "': it is standard output, which is closed\n");
    }
    // Standard error closed: the line has nowhere to go, and the status says it.
    EXPECT_EQ(RunShell(lumivard + " --keys none --trace /dev/stderr 2>&-"), 2);
    // Open, they take the trace.
    EXPECT_EQ(RunShell(lumivard + " --keys none --trace /dev/stdout >" + test::ShellWord(err.string())), 0);
    EXPECT_NE(test::ReadText(err).find("HostInitScreen"), std::string::npos);
}

// Folders below `base`, each of 200 characters, until the path from the system's root is longer
// than it takes (PATH_MAX); the current folder is then the deepest. Its path from `base`.
fs::path EnterTooDeep(const fs::path& base)
{
    ::chdir(base.c_str());
    fs::path below;
    const std::string name(200, 'd');
    while ((base / below).string().size() <= PATH_MAX) {
        ::mkdir(name.c_str(), 0755);
        if (::chdir(name.c_str()) != 0) {
            break;
        }
        below /= name;
    }
    return below;
}

// Relative names work in a folder whose path is longer than the system takes, for the outputs as
// for the card: they are made relative to the folder they lie in.
TEST(OutputFile, RelativeOutputsWorkInAFolderWhosePathIsTooLongForTheSystem)
{
    const test::TempFolder folder("lumivard-output-deep");
    const int back = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(back, 0);
    const fs::path below = EnterTooDeep(folder.Path());
    char path[PATH_MAX];
    ASSERT_EQ(::getcwd(path, sizeof path), nullptr) << "not deep enough";
    ::mkdir("card", 0755);
    ::mkdir("card/DCIM", 0755);
    ::mkdir("out", 0755);
    test::ChildProcess runner(LUMIVARD_BINARY,
                              {"--keys", "disp", "--card", "card", "--trace", "out/trace.txt", "--screenshot", "shot.png"},
                              {"/dev/null", "err"});
    ASSERT_TRUE(runner.WaitFor(test::CommandTimeoutSeconds));
    const std::string said = test::ReadText("err");
    const bool traced = test::ReadText("out/trace.txt").find("HostRefresh") != std::string::npos;
    struct stat shot {};
    const bool shotWritten = ::stat("shot.png", &shot) == 0 && shot.st_size > 0;
    ASSERT_EQ(::fchdir(back), 0);
    ::close(back);
    EXPECT_EQ(runner.ExitStatus(), 0) << said;
    EXPECT_TRUE(traced);
    EXPECT_TRUE(shotWritten);
    // The temporary folder holds a path the test library cannot remove in one call: the deep
    // folders go from the deepest up.
    EXPECT_EQ(RunShell("rm -rf " + test::ShellWord((folder.Path() / *below.begin()).string())), 0);
}

}  // namespace
