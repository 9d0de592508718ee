// Crash states: from a trace of a process's file calls (written by trace_shim.c), every state
// of a folder that a power cut at any point of the trace could leave on disk.
//
// The model is the usual one of a journaling file system with ordered metadata:
// - A file's data: every write, truncation or allocation that came before a successful fsync
//   or fdatasync of that file is on disk. Later ones may or may not be; the builder tries none of
//   them, all of them, each prefix in write order, and a few random subsets drawn from a
//   fixed seed (so every run checks the same states).
// - Names: creating, renaming, linking or unlinking a name, or making a folder, is durable
//   only once its folder was synced. Until then a crash may show the old names or the new
//   ones; the builder tries every prefix of the name changes not yet synced, in the order
//   they were made. What stands in a folder whose own name was lost is lost with it. A rename
//   or link that reached the disk gives its new name the file it named when it was made,
//   even where the file's first name did not reach the disk.
// - Files and folders that existed before the trace began are on disk as they were.
//
// Crash point k means the first k records of the trace happened and nothing after them. A
// state is the folder's files (relative path → bytes) at one crash point under one choice of
// the above; states that equal one already visited at a point with the same marks are not
// visited again. The number of states per crash point and per trace is bounded; the builder
// reports how many it built and visited and whether a bound cut any.
//
// A trace that records a change the model cannot rebuild (an X record, or a fallocate mode
// that moves data) is refused when it is read, so no traced code steps around the model
// unseen.
#pragma once

#include <fcntl.h>
#include <linux/falloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace morvel::testing {

// One record of a trace.
struct TraceRecord {
    char kind = 0;  // O W T F S R L U D C M, as in trace_shim.c
    int fd = -1;
    long long flags = 0;      // open flags; renameat2 flags; fallocate mode
    std::uint64_t offset = 0;  // W and F: where the bytes went; T: the new length
    std::uint64_t length = 0;  // F: how many bytes
    std::string path;          // relative to the traced folder; R and L: the old name
    std::string to;            // R and L: the new name
    std::string bytes;         // W: the bytes written; M: the mark

    // "write 12 bytes at 40 to prefs.tmp", for failure messages.
    std::string describe() const {
        switch (kind) {
            case 'O': return "open " + path;
            case 'W':
                return "write of " + std::to_string(bytes.size()) + " bytes at " +
                       std::to_string(offset) + " to " + path;
            case 'T': return "truncate of " + path + " to " + std::to_string(offset);
            case 'F':
                return "fallocate (mode " + std::to_string(flags) + ") of " +
                       std::to_string(length) + " bytes at " + std::to_string(offset) + " of " + path;
            case 'S': return "sync of " + path;
            case 'R': return "rename of " + path + " to " + to;
            case 'L': return "link of " + path + " as " + to;
            case 'U': return "unlink of " + path;
            case 'D': return "mkdir of " + path;
            case 'C': return "close of " + path;
            case 'M': return "mark \"" + bytes.substr(0, std::min<std::size_t>(60, bytes.find('\n'))) + "\"";
        }
        return "?";
    }
};

inline std::vector<TraceRecord> parse_trace(const std::string& text) {
    std::vector<TraceRecord> out;
    std::size_t at = 0;
    auto line = [&]() {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            throw std::runtime_error("trace ends inside a record");
        }
        std::string l = text.substr(at, end - at);
        at = end + 1;
        return l;
    };
    auto payload = [&](std::size_t n) {
        if (at + n + 1 > text.size()) {
            throw std::runtime_error("trace ends inside written bytes");
        }
        std::string b = text.substr(at, n);
        at += n + 1;
        return b;
    };
    while (at < text.size()) {
        std::string l = line();
        TraceRecord r;
        r.kind = l.at(0);
        std::istringstream in(l.substr(2));
        std::string rest;
        switch (r.kind) {
            case 'O': in >> r.fd >> r.flags; break;
            case 'W': {
                std::size_t n = 0;
                in >> r.fd >> r.offset >> n;
                std::getline(in >> std::ws, r.path);
                r.bytes = payload(n);
                out.push_back(std::move(r));
                continue;
            }
            case 'T': in >> r.fd >> r.offset; break;
            case 'F': {
                in >> r.fd >> r.flags >> r.offset >> r.length;
                const long long known = FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE;
                if ((r.flags & ~known) != 0) {
                    throw std::runtime_error("the traced program called fallocate with mode " +
                                             std::to_string(r.flags) +
                                             ", which the crash-state model does not rebuild");
                }
                break;
            }
            case 'X':
                throw std::runtime_error("the traced program made a change the crash-state "
                                         "model does not rebuild: " + l.substr(2));
            case 'S':
            case 'C': in >> r.fd; break;
            case 'R': in >> r.flags; break;
            case 'L':
            case 'U':
            case 'D': break;
            case 'M': {
                std::size_t n = 0;
                in >> n;
                r.bytes = payload(n);
                out.push_back(std::move(r));
                continue;
            }
            default: throw std::runtime_error("unknown trace record: " + l);
        }
        std::getline(in >> std::ws, rest);
        if (r.kind == 'R' || r.kind == 'L') {
            std::size_t tab = rest.find('\t');
            r.path = rest.substr(0, tab);
            r.to = tab == std::string::npos ? "" : rest.substr(tab + 1);
        } else {
            r.path = rest;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// The folder as a crash left it.
struct CrashState {
    std::size_t point = 0;                   // records of the trace that happened
    std::vector<std::string> marks;          // the marks among them, in order
    std::map<std::string, std::string> files;  // relative path → bytes
    std::set<std::string> folders;           // relative paths of the folders
    std::string choice;                      // which unsynced changes it kept, in words

    // "after record 17 (sync of prefs.tmp); kept names 1 of 2, data prefix 3 of 5".
    std::string where(const std::vector<TraceRecord>& trace) const {
        std::string s = "crash after record " + std::to_string(point);
        if (point > 0) {
            s += " (" + trace[point - 1].describe() + ")";
        }
        return s + "; " + choice;
    }

    // Writes the state into `root` (which must be empty or missing).
    void write_to(const std::filesystem::path& root) const {
        std::filesystem::create_directories(root);
        for (const auto& folder : folders) {
            std::filesystem::create_directories(root / folder);
        }
        for (const auto& [name, bytes] : files) {
            std::filesystem::create_directories((root / name).parent_path());
            std::ofstream(root / name, std::ios::binary).write(bytes.data(),
                                                                static_cast<std::streamsize>(bytes.size()));
        }
    }
};

struct CrashStateLimits {
    std::size_t per_point = 48;
    std::size_t per_trace = 20000;
    int random_subsets = 4;
    std::uint32_t seed = 45;
};

struct CrashStateCount {
    std::size_t points = 0;   // crash points of the trace
    std::size_t built = 0;    // states built
    std::size_t visited = 0;  // distinct states handed to the check
    bool bounded = false;     // a bound left states out
};

class CrashStateBuilder {
  public:
    // `initial`: the files of the folder before the trace began; `folders`: its folders.
    CrashStateBuilder(std::map<std::string, std::string> initial, std::set<std::string> folders,
                      std::vector<TraceRecord> trace)
        : trace_(std::move(trace)), folders_(std::move(folders)) {
        folders_.insert(".");
        for (auto& [name, bytes] : initial) {
            const int inode = new_inode();
            inodes_[inode].ops.push_back(DataOp{DataOp::Write, 0, std::move(bytes)});
            inodes_[inode].durable = 1;
            names_[name] = inode;
        }
        durable_names_ = names_;
    }

    // Calls `check` with every distinct crash state, in trace order.
    CrashStateCount visit(const std::function<void(const CrashState&)>& check,
                          const CrashStateLimits& limits = {}) {
        CrashStateCount count;
        std::mt19937 random(limits.seed);
        std::vector<std::string> marks;
        std::unordered_set<std::size_t> seen;
        for (std::size_t point = 0; point <= trace_.size(); ++point) {
            ++count.points;
            // Choices of the unsynced name changes (a prefix each) and data (a subset each).
            std::vector<std::vector<std::size_t>> data_choices;
            std::vector<std::string> data_words;
            const std::size_t n = pending_data_.size();
            std::vector<std::size_t> all(n);
            for (std::size_t i = 0; i < n; ++i) {
                all[i] = i;
            }
            data_choices.push_back({});
            data_words.push_back("no unsynced data");
            if (n > 0) {
                data_choices.push_back(all);
                data_words.push_back("all " + std::to_string(n) + " unsynced writes");
            }
            for (std::size_t p = 1; p < n; ++p) {
                data_choices.emplace_back(all.begin(), all.begin() + static_cast<long>(p));
                data_words.push_back("the first " + std::to_string(p) + " of " + std::to_string(n) +
                                     " unsynced writes");
            }
            for (int r = 0; n > 1 && r < limits.random_subsets; ++r) {
                std::vector<std::size_t> subset;
                std::string which;
                for (std::size_t i = 0; i < n; ++i) {
                    if (random() & 1u) {
                        subset.push_back(i);
                        which += (which.empty() ? "" : ",") + std::to_string(i + 1);
                    }
                }
                data_choices.push_back(subset);
                data_words.push_back("unsynced writes {" + which + "} of " + std::to_string(n));
            }
            const std::size_t name_choices = pending_names_.size() + 1;
            // Within the bound, thin the data choices evenly, always keeping none and all.
            std::size_t keep = std::max<std::size_t>(2, limits.per_point / name_choices);
            if (data_choices.size() > keep) {
                count.bounded = true;
                std::vector<std::vector<std::size_t>> thinned;
                std::vector<std::string> words;
                for (std::size_t i = 0; i < keep; ++i) {
                    const std::size_t pick = i * (data_choices.size() - 1) / (keep - 1);
                    thinned.push_back(data_choices[pick]);
                    words.push_back(data_words[pick]);
                }
                data_choices = std::move(thinned);
                data_words = std::move(words);
            }
            for (std::size_t names = 0; names < name_choices; ++names) {
                for (std::size_t d = 0; d < data_choices.size(); ++d) {
                    if (count.built >= limits.per_trace) {
                        count.bounded = true;
                        return count;
                    }
                    ++count.built;
                    CrashState state = build(point, names, data_choices[d]);
                    state.marks = marks;
                    state.choice = "kept " + std::to_string(names) + " of " +
                                   std::to_string(name_choices - 1) + " unsynced name changes, " +
                                   data_words[d];
                    if (!seen.insert(signature(state)).second) {
                        continue;
                    }
                    ++count.visited;
                    check(state);
                }
            }
            if (point < trace_.size()) {
                apply(trace_[point]);
                applied_ = point + 1;
                if (trace_[point].kind == 'M') {
                    marks.push_back(trace_[point].bytes);
                }
            }
        }
        return count;
    }

    // The folder as the process left it: every record applied, every change kept. It must
    // equal the real folder after the run; where it does not, the traced code changed files
    // in a way the trace did not show.
    CrashState final_state() {
        for (; applied_ < trace_.size(); ++applied_) {
            apply(trace_[applied_]);
        }
        std::vector<std::size_t> all(pending_data_.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i] = i;
        }
        CrashState state = build(trace_.size(), pending_names_.size(), all);
        state.choice = "every change kept";
        return state;
    }

  private:
    struct DataOp {
        enum Kind : std::uint8_t { Write, Truncate, Extend, Zero } kind = Write;
        std::uint64_t offset = 0;  // Truncate: the new length; Extend: the least length
        std::string bytes;         // Write
        std::uint64_t length = 0;  // Zero: how many bytes from offset, within the file
    };
    struct Inode {
        std::vector<DataOp> ops;
        std::size_t durable = 0;  // ops[0, durable) are on disk
    };
    struct NameChange {
        char kind = 0;  // 'O' create, 'R', 'L', 'U', 'D' (a folder: inode kFolder)
        std::string from, to;
        int inode = -1;
    };
    static constexpr int kFolder = -2;
    static constexpr int kNone = -1;  // a name the process did not know (outside the folder)
    struct PendingData {
        int inode = -1;
        std::size_t op = 0;
    };

    static std::string folder_of(const std::string& path) {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? "." : path.substr(0, slash);
    }

    int new_inode() {
        inodes_.emplace_back();
        return static_cast<int>(inodes_.size()) - 1;
    }

    static void change_names(std::map<std::string, int>& names, const NameChange& c) {
        switch (c.kind) {
            case 'O': names[c.to] = c.inode; break;
            case 'R': {
                auto it = names.find(c.from);
                if (it != names.end()) {
                    names.erase(it);
                }
                if (c.inode != kNone) {
                    names[c.to] = c.inode;
                }
                break;
            }
            case 'L':
                if (c.inode != kNone) {
                    names[c.to] = c.inode;
                }
                break;
            case 'U': names.erase(c.to); break;
            case 'D': names[c.to] = kFolder; break;
        }
    }

    // Whether every folder above `name` that the trace made still stands in `names`.
    bool folders_stand(const std::string& name, const std::map<std::string, int>& names) const {
        for (std::string folder = folder_of(name); folder != "."; folder = folder_of(folder)) {
            if (made_folders_.count(folder) && !names.count(folder)) {
                return false;
            }
        }
        return true;
    }

    void name_change(NameChange c) {
        change_names(names_, c);
        pending_names_.push_back(std::move(c));
    }

    void data_change(int inode, DataOp op) {
        if (inode < 0) {
            return;
        }
        inodes_[inode].ops.push_back(std::move(op));
        pending_data_.push_back(PendingData{inode, inodes_[inode].ops.size() - 1});
    }

    void apply(const TraceRecord& r) {
        switch (r.kind) {
            case 'O': {
                // A descriptor closed unseen (closedir closes inside the C library) is reused.
                open_files_.erase(r.fd);
                open_folders_.erase(r.fd);
                if (folders_.count(r.path) || (r.flags & O_DIRECTORY)) {
                    open_folders_[r.fd] = r.path;
                    break;
                }
                auto it = names_.find(r.path);
                int inode = -1;
                if (it == names_.end()) {
                    if (!(r.flags & O_CREAT)) {
                        break;  // no such file in the model: nothing to track
                    }
                    inode = new_inode();
                    name_change(NameChange{'O', "", r.path, inode});
                } else {
                    inode = it->second;
                    if (r.flags & O_TRUNC) {
                        data_change(inode, DataOp{DataOp::Truncate, 0, {}});
                    }
                }
                open_files_[r.fd] = inode;
                break;
            }
            case 'W': data_change(inode_of(r.fd), DataOp{DataOp::Write, r.offset, r.bytes}); break;
            case 'T': data_change(inode_of(r.fd), DataOp{DataOp::Truncate, r.offset, {}}); break;
            case 'F': {
                // Mode 0 allocates (zeros past the end); a punched hole or zeroed range reads
                // as zeros; KEEP_SIZE keeps the length.
                const int inode = inode_of(r.fd);
                if (r.flags & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) {
                    data_change(inode, DataOp{DataOp::Zero, r.offset, {}, r.length});
                }
                if (!(r.flags & FALLOC_FL_KEEP_SIZE)) {
                    data_change(inode, DataOp{DataOp::Extend, r.offset + r.length, {}});
                }
                break;
            }
            case 'S': {
                if (auto folder = open_folders_.find(r.fd); folder != open_folders_.end()) {
                    // The folder's name changes reach the disk, in order.
                    std::vector<NameChange> rest;
                    for (auto& c : pending_names_) {
                        if (folder_of(c.to) == folder->second ||
                            (c.kind == 'R' && folder_of(c.from) == folder->second)) {
                            change_names(durable_names_, c);
                        } else {
                            rest.push_back(std::move(c));
                        }
                    }
                    pending_names_ = std::move(rest);
                    break;
                }
                const int inode = inode_of(r.fd);
                if (inode < 0) {
                    break;
                }
                inodes_[inode].durable = inodes_[inode].ops.size();
                std::erase_if(pending_data_, [&](const PendingData& p) { return p.inode == inode; });
                break;
            }
            case 'R':
            case 'L': {
                if (r.path == "<outside>") {
                    throw std::runtime_error("a file came into the traced folder from outside (" +
                                             r.describe() + "), which the model does not rebuild");
                }
                if (r.kind == 'R' && r.to == "<outside>") {
                    name_change(NameChange{'U', "", r.path, kNone});
                    break;
                }
                auto it = names_.find(r.path);
                name_change(NameChange{r.kind, r.path, r.to, it == names_.end() ? kNone : it->second});
                break;
            }
            case 'U': name_change(NameChange{'U', "", r.path, -1}); break;
            case 'D':
                made_folders_.insert(r.path);
                name_change(NameChange{'D', "", r.path, kFolder});
                break;
            case 'C':
                open_files_.erase(r.fd);
                open_folders_.erase(r.fd);
                break;
        }
    }

    int inode_of(int fd) const {
        auto it = open_files_.find(fd);
        return it == open_files_.end() ? -1 : it->second;
    }

    CrashState build(std::size_t point, std::size_t names_kept,
                     const std::vector<std::size_t>& data_kept) const {
        std::map<std::string, int> names = durable_names_;
        for (std::size_t i = 0; i < names_kept; ++i) {
            change_names(names, pending_names_[i]);
        }
        // Which unsynced ops of each file the state keeps.
        std::map<int, std::set<std::size_t>> kept;
        for (std::size_t i : data_kept) {
            kept[pending_data_[i].inode].insert(pending_data_[i].op);
        }
        CrashState state;
        state.point = point;
        state.folders = folders_;
        for (const auto& [name, inode] : names) {
            if (!folders_stand(name, names)) {
                continue;
            }
            if (inode == kFolder) {
                state.folders.insert(name);
                continue;
            }
            const Inode& node = inodes_[inode];
            std::string bytes;
            for (std::size_t i = 0; i < node.ops.size(); ++i) {
                if (i >= node.durable && !kept[inode].count(i)) {
                    continue;
                }
                const DataOp& op = node.ops[i];
                switch (op.kind) {
                    case DataOp::Truncate: bytes.resize(op.offset); break;
                    case DataOp::Extend: bytes.resize(std::max<std::size_t>(bytes.size(), op.offset)); break;
                    case DataOp::Zero:
                        if (op.offset < bytes.size()) {
                            const std::size_t n = std::min<std::size_t>(op.length, bytes.size() - op.offset);
                            bytes.replace(op.offset, n, n, '\0');
                        }
                        break;
                    case DataOp::Write:
                        if (bytes.size() < op.offset + op.bytes.size()) {
                            bytes.resize(op.offset + op.bytes.size());
                        }
                        bytes.replace(op.offset, op.bytes.size(), op.bytes);
                        break;
                }
            }
            state.files[name] = std::move(bytes);
        }
        return state;
    }

    static std::size_t signature(const CrashState& state) {
        std::string all = std::to_string(state.marks.size());
        for (const auto& [name, bytes] : state.files) {
            all += '\0' + name + '\0' + std::to_string(bytes.size()) + '\0' + bytes;
        }
        return std::hash<std::string>{}(all);
    }

    std::vector<TraceRecord> trace_;
    std::size_t applied_ = 0;  // records applied so far
    std::set<std::string> folders_;
    std::set<std::string> made_folders_;  // folders the trace made
    std::vector<Inode> inodes_;
    std::map<std::string, int> names_;          // as the process sees them
    std::map<std::string, int> durable_names_;  // as the disk has them for certain
    std::vector<NameChange> pending_names_;     // made since their folder's last sync
    std::vector<PendingData> pending_data_;     // written since their file's last sync
    std::map<int, int> open_files_;             // descriptor → file
    std::map<int, std::string> open_folders_;   // descriptor → folder
};

}  // namespace morvel::testing
