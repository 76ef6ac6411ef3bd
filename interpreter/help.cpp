/*
 * Loads the tag index of a help file into memory, then finds topics in it and shows them by
 * seeking to their byte offsets. HLPIDX must run first: it opens the file, learns the marker that
 * ends the index and fills the tags and offsets that HLPFND searches. HLPFND leaves the file
 * pointer at a topic's text and HLPNXT reads on from there line by line, so no other read on the
 * same handle may come between. HELP joins the two and pages the output, and help_command runs it
 * for the names typed.
 */
#include "interpreter/help.h"

#include <algorithm>
#include <string>
#include <vector>

#include "interpreter/cmdline.h"
#include "interpreter/progfiles.h"
#include "preprocessor/prdcom.h"
#include "preprocessor/rawline.h"
#include "state/stflag.h"
#include "support/abort.h"
#include "support/failnote.h"
#include "support/filehandle.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/textfile.h"
#include "support/units.h"

HelpTable HLPTAB;

namespace {

constexpr int kScanLineLen = 20;  // bytes per line of the index scan
constexpr int kMinHelpPage = 23;

// The slot index of entry k (1-based) of a table of size n.
std::size_t slot(int k) { return static_cast<std::size_t>(k - 1); }

bool begins_with_marker(std::string_view line) {
    const HelpTable& h = HLPTAB;
    // A marker length of 0 must not match: an empty prefix begins every line, and each topic would
    // end at once.
    return h.HLPMKL > 0 && line.starts_with(h.HLPMRK.view().substr(0, static_cast<std::size_t>(h.HLPMKL)));
}

// The offset in columns 10-19 of an index line; false when it does not read.
bool read_offset(std::string_view line, int32_t& offset) {
    int status = 0;
    offset = TXTTOI(line, 10, 10, status);
    return status == 0 && offset >= 0;
}

void seek_to(int32_t handle, int64_t offset) {
    int64_t position = 0;
    int32_t status = 0;
    HSEEK8(handle, 0, offset, position, status);
}

// Copies the next line of at most line.size() bytes out of bytes into line
// as HLPLIN does (blank-padded, up to a line feed or the end of bytes);
// returns the bytes taken, the line feed included.
int take_line(std::span<const std::byte> bytes, std::span<char> line, int& length) {
    std::fill(line.begin(), line.end(), ' ');
    const std::size_t got = std::min(bytes.size(), line.size());
    for (std::size_t i = 0; i < got; ++i) line[i] = static_cast<char>(bytes[i]);
    const std::string_view text(line.data(), got);
    const std::size_t feed = text.find('\n');
    if (feed == std::string_view::npos) {
        length = NBLAST(text);
        return static_cast<int>(got);
    }
    // The copy above may hold the start of the next line, so the fill begins at the feed itself.
    // The bytes "AB", feed, "CD" give the line "AB", length 2 and 3 bytes taken. An empty line
    // still takes 1, so 0 means that no bytes were left.
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(feed), line.end(), ' ');
    length = static_cast<int>(feed);
    return static_cast<int>(feed) + 1;
}

// The lines of a help file from its file pointer on, as HLPLIN reads them
// with a count of kHelpLineLen, but a block at a time: the index at the
// head of the file is read at start, and this reads it in one or two
// system calls, not two a line. At the end the file pointer is put after
// the last line taken, where HLPLIN would have left it.
class BlockLines {
public:
    explicit BlockLines(int32_t handle) : handle_(handle) {}
    ~BlockLines() {
        if (at_ == end_) return;
        int64_t position = 0;
        int32_t status = 0;
        // Gives back the bytes read ahead: with 4096 read and 1000 taken, the pointer moves back
        // 3096.
        HSEEK8(handle_, 1, -static_cast<int64_t>(end_ - at_), position, status);
    }
    BlockLines(const BlockLines&) = delete;
    BlockLines& operator=(const BlockLines&) = delete;

    void next(std::span<char, kHelpLineLen> line, int& length, int& status) {
        // Refilling while less than a full line is left keeps a line from being cut at the block's
        // edge. After the end of the file the short rest is used as it is.
        if (end_ - at_ < kHelpLineLen && !at_eof_) refill();
        const int taken = take_line(std::span<const std::byte>(block_).subspan(at_, end_ - at_), line, length);
        if (taken == 0) {
            status = -1;
            return;
        }
        at_ += static_cast<std::size_t>(taken);
        status = 0;
    }

private:
    // Moves the bytes not yet taken to the front and reads behind them.
    void refill() {
        std::copy(block_.begin() + static_cast<std::ptrdiff_t>(at_), block_.begin() + static_cast<std::ptrdiff_t>(end_),
                  block_.begin());
        end_ -= at_;
        at_ = 0;
        const auto room = static_cast<int32_t>(block_.size() - end_);
        int32_t status = 0;
        int32_t got = 0;
        HREAD(handle_, std::span(block_).subspan(end_), room, status, got);
        // A short read is taken as the end of the file; a negative count does the same and adds no
        // bytes below.
        if (got < room) at_eof_ = true;
        end_ += static_cast<std::size_t>(std::max(got, 0));
    }

    int32_t handle_;
    std::array<std::byte, 4096> block_{};
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool at_eof_ = false;
};

}  // namespace

void HLPLIN(int32_t handle, std::span<char> line, int& length, int& status, int count) {
    count = std::clamp(count, 0, static_cast<int>(line.size()));
    std::array<std::byte, kHelpLineLen> bytes{};
    int32_t read_status = 0;
    int32_t got = 0;
    HREAD(handle, std::span(bytes).first(static_cast<std::size_t>(count)), count, read_status, got);
    const int taken = take_line(std::span(bytes).first(static_cast<std::size_t>(std::max(got, 0))),
                                line.first(static_cast<std::size_t>(count)), length);
    std::fill(line.begin() + count, line.end(), ' ');
    if (taken == 0) {
        status = -1;
        return;
    }
    status = 0;
    // Only one line is wanted, so the pointer goes back to just after its line feed: 80 read and
    // 31 taken seeks by -49.
    if (taken < got) {
        int64_t position = 0;
        int32_t seek_status = 0;
        HSEEK8(handle, 1, -(static_cast<int64_t>(got) - taken), position, seek_status);
    }
}

void HLPIDX(int32_t& handle, std::string_view path, std::span<int32_t> positions, std::span<HelpTag> tags,
            int size, int& status) {
    HelpTable& h = HLPTAB;
    size = std::min({size, static_cast<int>(positions.size()), static_cast<int>(tags.size())});
    if (size < 2) ABORT();
    // The count lives in the caller's last position slot, and this reference updates it as tags
    // arrive. It is zeroed before the file is touched, so a failed open or a bad header leaves an
    // empty index.
    int32_t& count = positions[slot(size)];
    count = 0;
    if (handle >= 0) {
        seek_to(handle, 0);
    } else {
        if (!file_exists(path)) {
            status = -3;
            return;
        }
        // A device or a FIFO is no help file: its reading (or its opening)
        // may never end.
        if (!reads_to_an_end(path)) {
            handle = -1;
            status = 1;
            return;
        }
        int32_t error = 0;
        HOPEN(path, kOpenRead, handle, error);
        if (error != 0) {
            handle = -1;
            status = error;
            return;
        }
    }

    // The file pointer runs ahead of the lines taken until this object is destroyed on return, so
    // no other read or seek on handle belongs below.
    BlockLines lines(handle);
    std::array<char, kHelpLineLen> line{};
    int length = 0;
    int read = 0;
    lines.next(line, length, read);
    const std::string_view header(line.data(), line.size());
    int marker_status = 0;
    const int32_t marker = TXTTOI(header, 10, 2, marker_status);
    // The marker starts at column 14 of an 80-byte line, and 13 + 67 = 80, so a greater length
    // would fit neither the line nor HLPMRK. A refused header leaves the marker of an earlier load
    // in place.
    if (read != 0 || length == 0 || !header.starts_with("**") || marker_status != 0 || marker < 1 ||
        marker > static_cast<int32_t>(h.HLPMRK.size())) {
        status = -2;
        return;
    }
    h.HLPMKL = marker;
    h.HLPMRK = header.substr(13, static_cast<std::size_t>(marker));

    for (;;) {
        lines.next(line, length, read);
        if (read != 0) {
            status = read;
            return;
        }
        const std::string_view entry(line.data(), line.size());
        if (begins_with_marker(entry)) {
            status = 0;
            return;
        }
        // The last slot is kept for the count and the search's sentinel. With size 256 the 255th
        // tag fits and the next index line stops the load, as storing its offset would overwrite
        // the count.
        if (count + 1 >= size) {
            write_free(kConsoleOut, "PROGRAMMER ERROR - help tag array overflow");
            count = size - 1;
            status = 1;
            return;
        }
        int32_t offset = 0;
        if (!read_offset(entry, offset)) {
            count = 0;
            status = -1;
            return;
        }
        ++count;
        tags[slot(count)] = entry.substr(1, kHelpTagLen);
        positions[slot(count)] = offset;
    }
}

void HLPFND(int32_t handle, std::span<const int32_t> positions, std::span<HelpTag> tags, int size,
            std::string_view topic, int& status) {
    HelpTable& h = HLPTAB;
    size = std::min({size, static_cast<int>(positions.size()), static_cast<int>(tags.size())});
    std::string wanted(trimmed(topic.substr(0, std::min<std::size_t>(topic.size(), kHelpTagLen))));
    TOUPPR(wanted);
    if (wanted.empty() || size < 2) {
        status = -3;
        return;
    }
    const int32_t count = std::clamp(positions[slot(size)], 0, size - 1);
    // The sentinel matches by itself, so the loop needs no bound check. With 3 tags loaded, a stop
    // at 4 means not found and a stop at 2 gives tag 2. A short topic takes the first tag in index
    // order that begins with it.
    tags[slot(count + 1)] = wanted;
    int found = 1;
    while (!tags[slot(found)].view().starts_with(wanted)) ++found;

    int32_t offset = 0;
    if (found <= count) {
        offset = positions[slot(found)];
    } else if (count < size - 1) {
        // The table still had room, so it was not cut for size and the file is not scanned.
        status = -1;
        return;
    } else {
        // The index may have been cut: the file's own index is searched.
        seek_to(handle, 0);
        std::array<char, kScanLineLen> line{};
        for (;;) {
            int length = 0;
            int read = 0;
            // An index line of 19 characters and its line feed fills the 20 bytes exactly, so the
            // scan takes one line per read without seeking back.
            HLPLIN(handle, line, length, read, kScanLineLen);
            const std::string_view text(line.data(), line.size());
            if (read != 0 || begins_with_marker(text)) {
                status = -2;
                return;
            }
            if (text.substr(1).starts_with(wanted) && read_offset(text, offset)) break;
        }
    }
    seek_to(handle, offset);
    h.HLPLNO = 0;
    status = 0;
}

void HLPNXT(int32_t handle, std::span<char> line, int& length, int& status) {
    HelpTable& h = HLPTAB;
    int read = 0;
    HLPLIN(handle, line, length, read, kHelpLineLen);
    const std::string_view text(line.data(), line.size());
    // The line that ends a topic has been read already, so a further call would go on into what
    // follows it; callers must stop at -1.
    if (read != 0 || text.starts_with("#TAG") || begins_with_marker(text)) {
        length = 0;
        h.HLPLNO = 0;
        status = -1;
        return;
    }
    status = ++h.HLPLNO;
}

void HELP(int32_t in, int32_t out, std::string_view topic, int& shown, int page, HelpQuit& quit, int32_t handle,
          std::span<const int32_t> positions, std::span<HelpTag> tags, int size) {
    quit = HelpQuit::None;
    int status = 0;
    HLPFND(handle, positions, tags, size, topic, status);
    if (status != 0) {
        write_free(out, "ERROR ", status, topic);
        note_failure();
        return;
    }
    // Pages only when a reader sits at the console.
    const bool paging = IOUNIT.IBATCH == 0 && in == kConsoleIn && unit_name(out).starts_with("CON");
    std::array<char, kHelpLineLen> line{};
    for (;;) {
        int length = 0;
        HLPNXT(handle, line, length, status);
        if (status < 0) return;
        const std::string_view text(line.data(), static_cast<std::size_t>(std::max(length, 0)));
        const bool pause = text.starts_with("#BRE");
        if (pause) {
            unit_write(out, "");
        } else {
            unit_write(out, " " + std::string(text));
        }
        ++shown;
        // shown already counts this line, so a "#BRE" that opens a page does not end it, while
        // with page 23 the 23rd line does. The count is the caller's and runs on over topics, so
        // short ones share a page.
        const bool page_end = shown >= page || (pause && shown > 1);
        if (!page_end) continue;
        shown = 0;
        if (!paging) continue;
        int32_t result = 0;
        RDREPL(in, "QUIT", 1, result);
        if (result == kPendNone) continue;
        quit = result == kPendQuit ? HelpQuit::Topic : HelpQuit::Command;
        return;
    }
}

void load_help_index() {
    HelpTable& h = HLPTAB;
    int status = 0;
    // status is not passed on. A load that fails before its first tag leaves the count at 0, and a
    // topic asked for later gets -1 from HLPFND without the file being touched.
    HLPIDX(h.HLPHND, trimmed(STFLAG.HLPNAM.view()), h.HLPPOS, h.HLPTAG, kHelpTableSize, status);
}

void help_command() {
    HelpTable& h = HLPTAB;
    const CommandLine& c = CMDLIN;
    PSET("PROM", "HELP>", 5);
    int32_t rows = 0;
    PLINES(rows);
    const int page = std::max(rows - 2, kMinHelpPage);
    int shown = 0;
    HelpQuit quit = HelpQuit::None;
    const auto show = [&](std::string_view topic) {
        HELP(IOUNIT.LUIN, LUOUT, topic, shown, page, quit, h.HLPHND, h.HLPPOS, h.HLPTAG, kHelpTableSize);
    };
    if (c.NFIELD < 2) {
        show("PECMAI");
    } else {
        // The names are taken first: a page reply may replace the line.
        std::vector<std::string> names;
        for (int k = 2; k <= std::min(c.NFIELD, kMaxFields); ++k) names.emplace_back(c.field(k));
        for (const std::string& name : names) {
            if (name == "ALL") {
                const int32_t count = std::clamp(h.HLPPOS[slot(kHelpTableSize)], 0, kHelpTableSize - 1);
                // Each tag is searched again by its text and finds itself only while no earlier
                // tag begins with it, which mkhelp checks. Either kind of quit ends the loop.
                for (int k = 1; k <= count && quit == HelpQuit::None; ++k) {
                    const std::string tag(h.HLPTAG[slot(k)].trimmed());
                    show(tag);
                }
                // Leaving one topic of "ALL" leaves them all, and names typed after it are not
                // shown. For a single name, Topic lets the next name follow.
                if (quit == HelpQuit::Topic) quit = HelpQuit::Command;
            } else {
                show(name);
            }
            if (quit == HelpQuit::Command) break;
        }
    }
    PSET("PROM", "I>", 2);
}
