// What a power cut may leave on disk of a job's files, rebuilt from the
// files as they were before the job and the fault seam's record of every
// change the job made to them (set_file_recording).
//
// The disk's rules. A write is on disk once a flush of its file followed
// it, or when the file takes durable writes (the write returned once on
// disk). A name made, given, moved or removed is on disk once its folder
// was flushed. Of the other changes made before the cut the disk holds any
// subset, in the order they were made: each write whole, not at all, or
// torn at 512-byte sector bounds (any of its sectors); a name change made
// or not. A write past a file's end lengthens it (zeros between).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/faultseam.h"

namespace powercut {

using Bytes = std::vector<std::byte>;

constexpr int64_t kSector = 512;

// A file before the job: its name as the job names it, its inode number and
// its bytes.
struct Before {
    std::string name;
    uint64_t file = 0;
    Bytes bytes;
};

// The files named, as they are now.
inline std::vector<Before> files_now(const std::vector<std::string>& names) {
    std::vector<Before> out;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Before& b = out.emplace_back();
        b.name = name;
        b.file = file_inode(name);
        b.bytes.resize(chars.size());
        std::memcpy(b.bytes.data(), chars.data(), chars.size());
    }
    return out;
}

// What one image keeps of the changes not surely on disk at its cut, one
// entry for each (in the log's order): a flag per sector of a write (one
// flag for any other change), 1 where the disk holds it.
using Keep = std::vector<std::vector<char>>;

// An image: each name and the bytes of its file.
using Image = std::map<std::string, Bytes>;

// The folder that holds a name, as the flush of a folder names it.
inline std::string folder_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// The sectors a write covers (1 for any other change).
inline std::size_t sectors_of(const FileEvent& e) {
    if (e.kind != FileEventKind::kWrite || e.bytes.empty()) return 1;
    const int64_t first = e.offset / kSector;
    const int64_t last = (e.offset + static_cast<int64_t>(e.bytes.size()) - 1) / kSector;
    return static_cast<std::size_t>(last - first + 1);
}

class Replay {
public:
    Replay(std::vector<Before> before, std::vector<FileEvent> log) : before_(std::move(before)), log_(std::move(log)) {}

    const std::vector<FileEvent>& log() const { return log_; }

    // The changes made before `cut` (the number of events the job had made
    // when the power went) that the disk may not hold: their places in the
    // log.
    std::vector<std::size_t> pending(std::size_t cut) const {
        std::vector<std::size_t> out;
        const std::vector<char> sure = on_disk(cut);
        for (std::size_t i = 0; i < cut && i < log_.size(); ++i)
            if (!sure[i]) out.push_back(i);
        return out;
    }

    // The image at `cut` keeping what `keep` says of the pending changes
    // (all of them when `keep` is empty).
    Image image(std::size_t cut, const Keep& keep) const {
        Image out;
        image(cut, keep, out);
        return out;
    }
    // The same into `out`, whose memory (and the replay's own) is used again
    // from one image to the next.
    void image(std::size_t cut, const Keep& keep, Image& out) const {
        for (auto& [file, bytes] : data_) bytes.clear();
        names_.clear();
        for (const Before& b : before_) {
            data_[b.file] = b.bytes;
            names_[b.name] = b.file;
        }
        const std::vector<char> sure = on_disk(cut);
        std::size_t next = 0;
        for (std::size_t i = 0; i < cut && i < log_.size(); ++i) {
            const FileEvent& e = log_[i];
            const std::vector<char>* mask = nullptr;
            if (!sure[i]) {
                mask = next < keep.size() ? &keep[next] : nullptr;
                ++next;
                if (mask != nullptr && std::none_of(mask->begin(), mask->end(), [](char c) { return c != 0; })) continue;
            }
            switch (e.kind) {
                case FileEventKind::kWrite: write(data_[e.file], e, mask); break;
                case FileEventKind::kTruncate: data_[e.file].resize(static_cast<std::size_t>(e.offset)); break;
                case FileEventKind::kCreate:
                    data_[e.file].clear();
                    names_[e.name] = e.file;
                    break;
                case FileEventKind::kLink: names_[e.name] = e.file; break;
                case FileEventKind::kRename:
                    names_[e.name] = e.file;
                    if (auto it = names_.find(e.from); it != names_.end() && it->second == e.file) names_.erase(it);
                    break;
                case FileEventKind::kRemove:
                    if (auto it = names_.find(e.name); it != names_.end() && it->second == e.file) names_.erase(it);
                    break;
                case FileEventKind::kSync:
                case FileEventKind::kSyncFolder: break;
            }
        }
        std::erase_if(out, [&](const auto& f) { return names_.count(f.first) == 0; });
        for (const auto& [name, file] : names_) out[name] = data_[file];
    }

    // The choices of what the disk holds to try at `cut`: every change kept
    // (what a crash there leaves), none of them; then by turns: of every
    // subset of the pending changes when there are at most `enumerate` of
    // them (else of each one lost alone, and of each run of the first ones),
    // and of `samples` drawn (fixed seed), each change kept or not, a write
    // of several sectors torn by turns. No choice twice.
    std::vector<Keep> choices(std::size_t cut, std::size_t enumerate, int samples, uint64_t seed) const {
        const std::vector<std::size_t> p = pending(cut);
        const std::size_t k = p.size();
        const auto whole = [&](const std::vector<char>& kept) {
            Keep keep(k);
            for (std::size_t j = 0; j < k; ++j) keep[j].assign(sectors_of(log_[p[j]]), kept[j]);
            return keep;
        };
        std::vector<std::vector<Keep>> turns(3);
        if (k <= enumerate) {
            for (uint64_t bits = (uint64_t{1} << k); bits-- > 0;) {
                std::vector<char> kept(k);
                for (std::size_t j = 0; j < k; ++j) kept[j] = static_cast<char>((bits >> j) & 1);
                turns[0].push_back(whole(kept));
            }
        } else {
            for (std::size_t n = 0; n < k; ++n) {
                std::vector<char> kept(k, 1);
                kept[n] = 0;
                turns[0].push_back(whole(kept));
                std::vector<char> first(k, 0);
                std::fill_n(first.begin(), n + 1, 1);
                turns[1].push_back(whole(first));
            }
        }
        std::mt19937_64 draw(seed ^ (cut * 0x9E3779B97F4A7C15ull));
        for (int s = 0; s < samples && k > 0; ++s) {
            Keep keep(k);
            for (std::size_t j = 0; j < k; ++j) {
                const std::size_t n = sectors_of(log_[p[j]]);
                const uint64_t r = draw();
                if (n > 1 && (r & 3) == 0) {
                    keep[j].resize(n);
                    for (std::size_t q = 0; q < n; ++q) keep[j][q] = static_cast<char>((draw() >> 17) & 1);
                } else {
                    keep[j].assign(n, static_cast<char>((r >> 8) & 1));
                }
            }
            turns[2].push_back(std::move(keep));
        }

        std::set<Keep> seen;
        std::vector<Keep> out;
        const auto add = [&](Keep keep) {
            if (seen.insert(keep).second) out.push_back(std::move(keep));
        };
        add(whole(std::vector<char>(k, 1)));
        add(whole(std::vector<char>(k, 0)));
        for (std::size_t t = 0; t < turns[0].size() || t < turns[1].size() || t < turns[2].size(); ++t)
            for (std::vector<Keep>& turn : turns)
                if (t < turn.size()) add(std::move(turn[t]));
        return out;
    }

private:
    // For each event before the cut, whether the disk surely holds it: a
    // write with a flush of its file after it (or durable), a name change
    // with a flush of its folder after it; flushes themselves.
    std::vector<char> on_disk(std::size_t cut) const {
        const std::size_t n = std::min(cut, log_.size());
        std::vector<char> sure(n, 0);
        std::set<uint64_t> flushed;
        std::set<std::string> folders;
        for (std::size_t i = n; i-- > 0;) {
            const FileEvent& e = log_[i];
            switch (e.kind) {
                case FileEventKind::kSync:
                    flushed.insert(e.file);
                    sure[i] = 1;
                    break;
                case FileEventKind::kSyncFolder:
                    folders.insert(e.name);
                    sure[i] = 1;
                    break;
                case FileEventKind::kWrite:
                case FileEventKind::kTruncate: sure[i] = e.durable || flushed.count(e.file) != 0; break;
                case FileEventKind::kRename:
                case FileEventKind::kLink:
                    sure[i] = folders.count(folder_of(e.name)) != 0 && folders.count(folder_of(e.from)) != 0;
                    break;
                case FileEventKind::kCreate:
                case FileEventKind::kRemove: sure[i] = folders.count(folder_of(e.name)) != 0; break;
            }
        }
        return sure;
    }

    // Puts the sectors of a write that the mask keeps (all without one).
    static void write(Bytes& file, const FileEvent& e, const std::vector<char>* mask) {
        const int64_t end = e.offset + static_cast<int64_t>(e.bytes.size());
        const int64_t first = e.offset / kSector;
        for (int64_t s = first; s * kSector < end; ++s) {
            if (mask != nullptr && (*mask)[static_cast<std::size_t>(s - first)] == 0) continue;
            const int64_t from = std::max(e.offset, s * kSector);
            const int64_t to = std::min(end, (s + 1) * kSector);
            if (static_cast<int64_t>(file.size()) < to) file.resize(static_cast<std::size_t>(to));
            std::memcpy(file.data() + from, e.bytes.data() + (from - e.offset), static_cast<std::size_t>(to - from));
        }
    }

    std::vector<Before> before_;
    std::vector<FileEvent> log_;
    mutable std::map<uint64_t, Bytes> data_;  // the files' bytes while an image is made
    mutable std::map<std::string, uint64_t> names_;
};

// A digest of an image, to try each distinct image once.
inline uint64_t digest(const Image& image) {
    uint64_t h = 0xCBF29CE484222325ull;
    const auto mix = [&h](const std::byte* p, std::size_t n) {
        std::size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w = 0;
            std::memcpy(&w, p + k, 8);
            h = (h ^ w) * 0x100000001B3ull;
            h ^= h >> 31;
        }
        for (; k < n; ++k) h = (h ^ static_cast<uint64_t>(p[k])) * 0x100000001B3ull;
        h = (h ^ n) * 0x100000001B3ull;
    };
    for (const auto& [name, bytes] : image) {
        mix(reinterpret_cast<const std::byte*>(name.data()), name.size());
        mix(bytes.data(), bytes.size());
    }
    return h;
}

// Writes the image's files into the folder, each under the last part of
// its name.
inline bool put_image(const Image& image, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : image) {
        std::ofstream out(folder / std::filesystem::path(name).filename(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    return true;
}

}  // namespace powercut
