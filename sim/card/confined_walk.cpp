#include "sim/card/confined_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

namespace sim {

namespace {

// The system's own limits on a lookup: links followed in one, and the length of a link's target
// (what a path may hold, its closing zero byte included).
constexpr int MaxLinks = 40;
constexpr std::size_t MaxLinkBytes = 4096;

// The folders from the card folder down to where a lookup stands, each held by a descriptor: the
// ones the lookup opened on its way, and those above the folder it started in, opened from the
// card folder by their names the first time that ".." climbs above it. So ".." costs one step
// however deep the lookup stands, and a lookup opens each folder above its start at most once.
class DescriptorPath {
public:
    // Standing in `start` (not owned), which `names` lead to from the card folder `root`.
    DescriptorPath(int root, int start, std::vector<std::string> names)
        : root_(root), names_(std::move(names)), fds_(names_.size() + 1, -1), owned_(names_.size() + 1)
    {
        fds_.front() = root;
        fds_.back() = start;
    }

    int Current() const { return fds_.back(); }
    const std::vector<std::string>& Names() const { return names_; }

    // Into the folder `name` of the current one, opened as `fd`.
    void Down(const std::string& name, Descriptor fd)
    {
        names_.push_back(name);
        fds_.push_back(fd.Get());
        owned_.push_back(std::move(fd));
    }

    // Up into the folder above; false at the card folder, which nothing leads above, or when
    // a folder on the way there is no longer a folder.
    bool Up()
    {
        if (names_.empty()) {
            return false;
        }
        names_.pop_back();
        fds_.pop_back();
        owned_.pop_back();
        return fds_.back() >= 0 || OpenAbove();
    }

    // Back at the card folder, as an absolute link leads there.
    void ToRoot()
    {
        names_.clear();
        fds_.assign(1, root_);
        owned_.resize(1);
    }

private:
    // Opens every folder above the starting one that is not open yet, name by name from the card
    // folder, without following a link.
    bool OpenAbove()
    {
        for (std::size_t depth = 1; depth < fds_.size(); ++depth) {
            if (fds_[depth] >= 0) {
                continue;
            }
            Descriptor next(
                ::openat(fds_[depth - 1], names_[depth - 1].c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
            struct stat info {};
            if (!next.Open() || ::fstat(next.Get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
                return false;
            }
            fds_[depth] = next.Get();
            owned_[depth] = std::move(next);
        }
        return true;
    }

    int root_;
    std::vector<std::string> names_;  // host names from the card folder
    std::vector<int> fds_;            // fds_[i]: the folder that the first i names lead to; -1 not open yet
    std::vector<Descriptor> owned_;   // the descriptors of fds_ that the trail opened
};

// Whether a descriptor that only names a file (O_PATH) can be opened for reading through its
// entry in /proc/self/fd, which opens the very file that it names: on Linux with /proc mounted.
bool ReopensThroughProc()
{
    static const bool reopens = [] {
        const Descriptor named(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        const std::string entry = "/proc/self/fd/" + std::to_string(named.Get());
        return named.Open() && Descriptor(::open(entry.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).Open();
    }();
    return reopens;
}

}  // namespace

std::vector<std::string> NamesOf(const std::string& path)
{
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') {
            name += path[i];
            continue;
        }
        if (!name.empty() && name != ".") {
            names.push_back(name);
        } else if (i == path.size() && !names.empty()) {
            names.emplace_back(".");
        }
        name.clear();
    }
    return names;
}


namespace {

// The names a link's target leads through, from where `path` stands: false for a target that
// is unreadable, too long, or absolute and not the card folder's own path. An absolute target
// inside the card puts `path` back at the card folder. `fd` is the link, where it opened; else
// it is read by its name `part`.
bool LinkTarget(const CardRoot& card, const Descriptor& fd, const std::string& part, DescriptorPath& path,
                std::vector<std::string>* names)
{
    char target[MaxLinkBytes];
    const ssize_t length = fd.Open() ? ::readlinkat(fd.Get(), "", target, sizeof target)
                                     : ::readlinkat(path.Current(), part.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
        return false;
    }
    const std::string text(target, static_cast<std::size_t>(length));
    *names = NamesOf(text);
    if (text[0] == '/') {
        // Only the card folder's own path leads back into the card.
        const auto spelling = std::find_if(card.spellings->begin(), card.spellings->end(),
                                           [&](const std::vector<std::string>& root) {
                                               return names->size() >= root.size() &&
                                                      std::equal(root.begin(), root.end(), names->begin());
                                           });
        if (spelling == card.spellings->end()) {
            return false;
        }
        names->erase(names->begin(), names->begin() + static_cast<std::ptrdiff_t>(spelling->size()));
        path.ToRoot();
    }
    if (names->empty()) {
        names->emplace_back(".");  // the folder that holds the link, or the card folder
    }
    return true;
}

// The folder a lookup stands in, as the object it reached ("." or ".." last, or a trailing
// separator), opened with `flags`.
Reached OpenStandingFolder(const DescriptorPath& path, int flags)
{
    Reached reached;
    reached.fd = Descriptor(::openat(path.Current(), ".", flags | O_CLOEXEC));
    if (!reached.fd.Open() || ::fstat(reached.fd.Get(), &reached.info) != 0) {
        reached.error = errno;
        reached.fd.Reset();
    } else {
        reached.chain = path.Names();
    }
    return reached;
}

// One name of a lookup, opened in the folder the lookup stands in without following a link: the
// last with the lookup's own flags, a folder on the way only to name it.
struct Step {
    Descriptor fd;        // none for a link that the flags would not open, or a refusal
    struct stat info {};  // where fd is open
    bool link = false;
    int error = 0;        // errno of a refusal; 0 with no fd: what was opened could not be looked at
};

Step OpenStep(const DescriptorPath& path, const std::string& part, bool last, int flags)
{
    Step step;
    const int openFlags = last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_NOFOLLOW | O_CLOEXEC;
    step.fd = Descriptor(::openat(path.Current(), part.c_str(), openFlags));
    if (!step.fd.Open()) {
        // O_NOFOLLOW refuses a link with ELOOP, except with O_PATH, which opens the link.
        step.link = errno == ELOOP && last;
        step.error = step.link ? 0 : errno;
    } else if (::fstat(step.fd.Get(), &step.info) != 0) {
        step.fd.Reset();
    } else {
        step.link = S_ISLNK(step.info.st_mode);
    }
    return step;
}

}  // namespace

Reached OpenInsideCard(const CardRoot& card, int folder, const std::vector<std::string>& chain,
                       const std::string& name, int flags)
{
    DescriptorPath path(card.root, folder, chain);
    std::deque<std::string> pending{name};
    int links = 0;
    bool linked = false;
    while (!pending.empty()) {
        const std::string part = pending.front();
        pending.pop_front();
        const bool last = pending.empty();
        if (part == "." || part == "..") {
            if (part == ".." && !path.Up()) {
                return Reached{};  // above the card folder: the link leads out
            }
            if (last) {
                Reached reached = OpenStandingFolder(path, flags);
                reached.linked = linked;
                return reached;
            }
            continue;
        }
        Step step = OpenStep(path, part, last, flags);
        if (step.link) {
            std::vector<std::string> names;
            if (++links > MaxLinks || !LinkTarget(card, step.fd, part, path, &names)) {
                return Reached{};
            }
            pending.insert(pending.begin(), names.begin(), names.end());
            linked = true;
            continue;
        }
        // The object reached, or what refused the way to it.
        if (last || !step.fd.Open()) {
            Reached reached;
            reached.error = step.error;
            reached.linked = linked;
            if (step.fd.Open()) {
                reached.fd = std::move(step.fd);
                reached.info = step.info;
                reached.chain = path.Names();
                reached.chain.push_back(part);
            }
            return reached;
        }
        if (!S_ISDIR(step.info.st_mode)) {
            return Reached{};
        }
        path.Down(part, std::move(step.fd));
    }
    return Reached{};
}

Descriptor OpenForReading(const CardRoot& card, int folder, const std::vector<std::string>& chain,
                          const std::string& name, const Reached& named)
{
    if (ReopensThroughProc()) {
        const std::string entry = "/proc/self/fd/" + std::to_string(named.fd.Get());
        return Descriptor(::open(entry.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    }
    Reached again = OpenInsideCard(card, folder, chain, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!again.fd.Open()) {
        errno = again.error;
        return Descriptor();
    }
    if (!S_ISREG(again.info.st_mode) || again.info.st_dev != named.info.st_dev ||
        again.info.st_ino != named.info.st_ino || ::fcntl(again.fd.Get(), F_SETFL, 0) != 0) {
        errno = ENOENT;
        return Descriptor();
    }
    return std::move(again.fd);
}

}  // namespace sim
