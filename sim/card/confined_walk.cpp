#include "sim/card/confined_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "sim/card/card_stop.h"

namespace sim {

namespace {

// The system's own limits on a lookup: links followed in one, and the length of a link's target
// (what a path may hold, its closing zero byte included).
constexpr int MaxLinks = 40;
constexpr std::size_t MaxLinkBytes = 4096;

// The folders from the card folder down to where a lookup stands, each held by a descriptor: the
// ones the lookup opened on its way (or that a cache of the walk holds), and those above the
// folder it started in, opened from the card folder by their names the first time that ".."
// climbs above it. So ".." costs one step however deep the lookup stands, and a lookup opens
// each folder above its start at most once.
class DescriptorPath {
public:
    // Standing in `start` (not owned), which `names` lead to from the card folder `root`.
    DescriptorPath(int root, int start, std::vector<std::string> names) : root_(root)
    {
        Jump(std::move(names), start, Descriptor());
    }

    int Current() const { return fds_.back(); }
    const std::vector<std::string>& Names() const { return names_; }
    // The names as one text, a cache's key for the folder: "" for the card folder, "/DCIM".
    std::string KeyOf(const std::string& name) const { return key_ + '/' + name; }

    // Into the folder `name` of the current one: `fd`, owned by the path or held elsewhere.
    void Down(const std::string& name, Descriptor fd) { Down(name, fd.Get(), std::move(fd)); }
    void Down(const std::string& name, int held) { Down(name, held, Descriptor()); }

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
        key_.resize(key_.size() - keyParts_.back());
        keyParts_.pop_back();
        return fds_.back() >= 0 || OpenAbove();
    }

    // Back at the card folder, as an absolute link leads there.
    void ToRoot() { Jump({}, root_, Descriptor()); }

    // Standing in the folder that `names` lead to from the card folder, as a link led there:
    // `fd` (or `owned`, which the path keeps); the folders above it are opened when ".." climbs.
    void Jump(std::vector<std::string> names, int fd, Descriptor owned)
    {
        names_ = std::move(names);
        fds_.assign(names_.size() + 1, -1);
        owned_.clear();
        owned_.resize(names_.size() + 1);
        fds_.front() = root_;
        if (!names_.empty()) {
            fds_.back() = fd;
            owned_.back() = std::move(owned);
        }
        key_.clear();
        keyParts_.clear();
        for (const std::string& name : names_) {
            key_ += '/' + name;
            keyParts_.push_back(name.size() + 1);
        }
    }

private:
    void Down(const std::string& name, int fd, Descriptor owned)
    {
        names_.push_back(name);
        fds_.push_back(fd);
        owned_.push_back(std::move(owned));
        key_ += '/' + name;
        keyParts_.push_back(name.size() + 1);
    }

    // Opens every folder above the current one that is not open yet, name by name from the card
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
    std::vector<Descriptor> owned_;   // the descriptors of fds_ that the path opened
    std::string key_;                 // names_ joined, each after a '/'
    std::vector<std::size_t> keyParts_;  // what each name added to key_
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

// What the lookups of one call have found of a link: reached, refused or led nowhere (so in
// every lookup, whatever it took to come there), or out of links with `linksBefore` already
// followed (so in any lookup that comes with as many or more); Resolving while its own
// resolution is under way, which a lookup that meets it again is in a loop.
struct CachedLink {
    enum class State { Resolving, Reached, Refused, PastLinks };
    State state = State::Resolving;
    Descriptor fd;  // Reached: the object, named (O_PATH)
    struct stat info {};
    std::vector<std::string> chain;
    int error = 0;          // Refused: the host's refusal, or 0 for a link that leads out or nowhere
    int linksUsed = 0;      // Reached: the links followed, the link itself included
    int linksBefore = 0;    // PastLinks
};

struct CachedFolder {
    Descriptor fd;  // named (O_PATH), checked to be a folder
};

struct WalkCache::Entries {
    std::unordered_map<std::string, CachedFolder> folders;  // by DescriptorPath::KeyOf
    std::unordered_map<std::string, CachedLink> links;
};

WalkCache::WalkCache() : entries(std::make_unique<Entries>()) {}
WalkCache::~WalkCache() = default;

namespace {

// One lookup: the names it walks and the links it follows, counted against the system's limit.
// A link's target is resolved by a walk of its own, from the link's folder, to the object it
// names; what a walk of the same call already found (a folder on the way, a link's object, a
// link that leads nowhere or round in a loop) is taken from the call's cache, with the links it
// took, instead of being walked again. Only lookups that name what they reach (O_PATH) use the
// cache: what they find is the same object whatever the lookup that found it first.
class Walker {
public:
    Walker(const CardRoot& card, int flags) : card_(card), cache_(flags == O_PATH ? card.cache : nullptr) {}

    // The object that `names` lead to from where `path` stands, the last opened with `flags`.
    Reached Walk(DescriptorPath& path, const std::vector<std::string>& names, int flags)
    {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (CardGivenUp()) {
                return Reached{};
            }
            const std::string& part = names[i];
            const bool last = i + 1 == names.size();
            if (part == "." || part == "..") {
                if (part == ".." && !path.Up()) {
                    return Reached{};  // above the card folder: the link leads out
                }
                if (last) {
                    return OpenStandingFolder(path, flags);
                }
                continue;
            }
            // A name the call met before as a folder is entered again, one met as a link is
            // followed again without being opened.
            bool knownLink = false;
            if (cache_ != nullptr) {
                const std::string key = path.KeyOf(part);
                const auto folder = cache_->entries->folders.find(key);
                if (!last && folder != cache_->entries->folders.end()) {
                    path.Down(part, folder->second.fd.Get());
                    continue;
                }
                knownLink = cache_->entries->links.count(key) != 0;
            }
            Step step;
            if (!knownLink) {
                step = OpenStep(path, part, last, flags);
            }
            if (knownLink || step.link) {
                Reached reached = Follow(path, part, step.fd, last ? flags : O_PATH);
                if (last || !reached.fd.Open()) {
                    return reached;
                }
                if (!S_ISDIR(reached.info.st_mode)) {
                    return Reached{};
                }
                const int fd = reached.fd.Get();
                path.Jump(std::move(reached.chain), fd, std::move(reached.fd));
                continue;
            }
            // The object reached, or what refused the way to it.
            if (last || !step.fd.Open()) {
                Reached reached;
                reached.error = step.error;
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
            if (cache_ != nullptr) {
                const int fd = step.fd.Get();
                cache_->entries->folders[path.KeyOf(part)].fd = std::move(step.fd);
                path.Down(part, fd);
            } else {
                path.Down(part, std::move(step.fd));
            }
        }
        return Reached{};
    }

    bool Linked() const { return linked_; }

private:
    // The object that the link `name` of the folder where `path` stands leads to, opened with
    // `flags`; `link` is the link, where it opened. `path` is left wherever the walk of the
    // target took it.
    Reached Follow(DescriptorPath& path, const std::string& name, const Descriptor& link, int flags)
    {
        linked_ = true;
        const int linksBefore = links_;
        if (++links_ > MaxLinks) {
            pastLinks_ = true;
            return Reached{};
        }
        CachedLink* cached = nullptr;
        if (cache_ != nullptr) {
            const std::string key = path.KeyOf(name);
            const auto known = cache_->entries->links.find(key);
            if (known != cache_->entries->links.end()) {
                if (std::optional<Reached> answer = Known(known->second, linksBefore)) {
                    return std::move(*answer);
                }
            }
            cached = &cache_->entries->links[key];
            *cached = CachedLink{};
        }
        std::vector<std::string> names;
        Reached reached;
        if (LinkTarget(card_, link, name, path, &names)) {
            reached = Walk(path, names, flags);
        }
        // The cache's entries stay where they are while others are added.
        if (cached != nullptr) {
            if (reached.fd.Open()) {
                cached->state = CachedLink::State::Reached;
                cached->fd = Descriptor(::fcntl(reached.fd.Get(), F_DUPFD_CLOEXEC, 0));
                cached->info = reached.info;
                cached->chain = reached.chain;
                cached->linksUsed = links_ - linksBefore;
                if (!cached->fd.Open()) {
                    cached->state = CachedLink::State::PastLinks;  // not kept: found again next time
                    cached->linksBefore = -1;
                }
            } else if (pastLinks_) {
                cached->state = CachedLink::State::PastLinks;
                cached->linksBefore = linksBefore;
            } else {
                cached->state = CachedLink::State::Refused;
                cached->error = reached.error;
            }
        }
        return reached;
    }

    // What the cache knows of a link met again with `linksBefore` links followed, or nothing when
    // it must be walked again (it ran out of links with fewer to spare).
    std::optional<Reached> Known(const CachedLink& known, int linksBefore)
    {
        Reached reached;
        switch (known.state) {
        case CachedLink::State::Resolving:
            return reached;  // a loop: it would go round until the links ran out
        case CachedLink::State::Refused:
            reached.error = known.error;
            return reached;
        case CachedLink::State::PastLinks:
            if (known.linksBefore < 0 || linksBefore < known.linksBefore) {
                return std::nullopt;
            }
            pastLinks_ = true;
            return reached;
        case CachedLink::State::Reached:
            if (linksBefore + known.linksUsed > MaxLinks) {
                pastLinks_ = true;
                return reached;
            }
            links_ = linksBefore + known.linksUsed;
            reached.fd = Descriptor(::fcntl(known.fd.Get(), F_DUPFD_CLOEXEC, 0));
            if (!reached.fd.Open()) {
                reached.error = errno;
                return reached;
            }
            reached.info = known.info;
            reached.chain = known.chain;
            return reached;
        }
        return reached;
    }

    const CardRoot& card_;
    WalkCache* cache_;
    int links_ = 0;
    bool linked_ = false;
    bool pastLinks_ = false;  // the lookup failed for want of links: another might not
};

}  // namespace

Reached OpenInsideCard(const CardRoot& card, int folder, const std::vector<std::string>& chain,
                       const std::string& name, int flags)
{
    DescriptorPath path(card.root, folder, chain);
    Walker walker(card, flags);
    Reached reached = walker.Walk(path, {name}, flags);
    reached.linked = walker.Linked();
    return reached;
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
