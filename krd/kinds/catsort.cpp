/*
 * Rewrites a catalog file in sorted order: the header is read up to the first record line, each
 * record line becomes a fixed-size key record, and the keys are sorted in memory or, when they
 * exceed one subset, sorted in temporary files and merged. Output goes to a replacement file that
 * takes the catalog's place only after it has been written and closed without error; the condensed
 * catalog is made after that. Steps hand failures back as texts, which the outer call reports, and
 * the interrupt word is tested between steps and inside the long loops. The key layout is shared
 * by the code that builds, compares and writes back keys, so these must change together.
 */
#include "krd/kinds/catsort.h"

#include <unistd.h>  // mkstemp, unlink, close: the unnamed subset files of the sort; the sorted catalog's stream

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <queue>
#include <string>
#include <vector>

#include "krd/kinds/catfmt.h"
#include "krd/kinds/condense.h"
#include "support/clock.h"
#include "support/fixtext.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/process.h"
#include "support/units.h"

namespace {

// The sort's settings for the whole run.
struct CatalogSortSettings {
    // Divided by the key record size this gives the records per subset: 268435456 / 500 = 536870
    // by default.
    std::size_t memory = kCatalogSortDefaultMemory;  // bytes of key records one subset may hold
};
// One setting for the whole process; each sort reads it once, when it works out its subset
// capacity.
CatalogSortSettings CATSRT;

// These three texts are matched as line prefixes, so their five leading blanks count.
constexpr std::string_view kCountLine = "     Number of Records:";
constexpr std::string_view kNotSorted = "     Pathnames Not Sorted";
constexpr std::string_view kSortOrder = "     Sort Order:";

// Where the key record keeps, for part p (0-based), its length and how its
// key field was formed.
constexpr std::size_t kTailLength = 488;
// The lengths take bytes 488-493 and the kinds 494-499, the end of the record. The line text
// starts at 402 and has at most 79 characters, so its zero byte falls at 481 at the latest and
// never meets this tail.
constexpr std::size_t kTailKind = 494;
enum FieldKind : unsigned char { kFieldCopy = 0, kFieldDate = 1, kFieldIrregular = 2 };

// The message of a failed step of the sort; empty when the step succeeded.
using SortFailure = std::string_view;
// A failure is a view, not a string: a returned text must outlive the call, as these constants and
// string literals do.
constexpr SortFailure kInterrupted = "Catalog sort interrupted";
constexpr SortFailure kNoTemporary = "Could not create temporary file.";
constexpr SortFailure kNoWriting = "Cannot open catalog for writing.";
constexpr SortFailure kBadCatalog = "Error reading unsorted catalog.";

// The integer at the start of text after blanks (C atoi); set = digits seen.
int64_t leading_integer(std::string_view text, bool& set) {
    // Only blanks are passed over, and text without a digit gives 0 with set false, which tells it
    // from a written 0.
    std::size_t i = text.find_first_not_of(' ');
    set = false;
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        set = true;
        // Capping at 2^40 keeps the next step's value * 10 + 9 within 64 bits however long the
        // digit string is.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
    }
    return negative ? -value : value;
}

// A record line starts with a reference number other than 0. "      12  T5 ..." is one; "
// Number of Records: 12" is not, because a letter follows the blanks.
bool is_record_line(std::string_view line) {
    bool set = false;
    return leading_integer(line, set) != 0 && set;
}

// Progress lines on the message unit, each step's time in whole seconds.
class Progress {
public:
    // step_ is initialised from start_, which works because start_ is declared first; keep the
    // members in that order.
    Progress(bool on, int32_t unit) : on_(on), unit_(unit), start_(now()), step_(start_) {}
    void line(std::string_view text) const {
        if (on_) ZCSMSG(unit_, text);
    }
    void open(std::string_view text) const {
        if (on_) ZCSMSG(unit_, text, false);
    }
    // Ends the open line with the time of the step just ended.
    void time() {
        // The step's start moves on even when messages are off; the elapsed time is written on the
        // line that open() left unfinished, so each open() needs a later time().
        const int64_t t = now();
        elapsed(t - step_);
        step_ = t;
    }
    void total() {
        // Ends the last step's line first, then opens one for the time since construction.
        time();
        open("  Total.....");
        elapsed(now() - start_);
    }

private:
    static int64_t now() {
        int32_t day = 0;
        int32_t seconds = 0;
        CLKNOW(day, seconds);
        // Counting the day in makes a step that runs over midnight come out right.
        return int64_t{day} * 86400 + seconds;
    }
    void elapsed(int64_t s) const {
        if (!on_) return;
        // A clock set back during the sort would give a negative time; it is shown as 0.
        s = std::max<int64_t>(s, 0);
        // For example 3725 seconds is written 01:02:05.
        const auto lines = fmt("(I2.2,':',I2.2,':',I2.2)", s / 3600, s / 60 % 60, s % 60);
        ZCSMSG(unit_, lines.empty() ? std::string() : lines.front());
    }

    bool on_;
    int32_t unit_;
    int64_t start_;
    int64_t step_;
};

// The result of fclose is dropped here, so a stream whose last writes matter has to be flushed or
// closed by hand before its owner lets go, as spill and commit do.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A new temporary subset file, already unlinked so that it goes away on every
// path (it lives as long as its stream).
File new_subset_file() {
    std::string dir = temp_directory();
    if (dir.back() != '/') dir += '/';
    std::string name = dir + "sortXXXXXX";
    // mkstemp replaces the six X's in name itself, so the unlink that follows removes the file
    // really created.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
    File f(::fdopen(fd, "w+b"));
    // When no stream could be made the descriptor has no owner yet and must be closed here.
    if (!f) ::close(fd);
    return f;
}

// The file the sorted catalog is written to before it replaces the old one
// whole; removed unless committed.
class ReplacementFile {
public:
    explicit ReplacementFile(const std::string& catalog) {
        // Every failure in this constructor leaves file_ null, which is what ready() reports.
        if (!replacement_.open(catalog, false)) return;
        const int fd = replacement_.new_handle();
        if (fd >= 0) file_.reset(::fdopen(fd, "w"));
        if (fd >= 0 && !file_) ::close(fd);
    }
    ~ReplacementFile() { file_.reset(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // False when the new file could not be made.
    bool ready() const { return file_ != nullptr; }
    std::FILE* get() const { return file_.get(); }

    // Writes everything out and puts the new file in the old one's place;
    // false when that failed (the old file stays).
    bool commit() {
        std::FILE* f = file_.get();
        // put() does not check its writes. The stream's error flag stays set after a failed one,
        // so this single test covers everything written before it.
        const bool written = std::fflush(f) == 0 && std::ferror(f) == 0;
        // The stream is closed even when writing failed, and released first so that the destructor
        // does not close it again. All three results must be good before the old catalog is
        // replaced.
        const bool closed = std::fclose(file_.release()) == 0;
        return written && closed && replacement_.commit();
    }

private:
    FileReplacement replacement_;
    File file_;
};

void put(std::FILE* f, std::string_view text) { std::fwrite(text.data(), 1, text.size(), f); }

// The sort order as a permutation of 1 to 6: the first occurrence of each
// valid part, then the missing parts in the default order's sequence.
std::array<int32_t, 6> full_order(std::span<const int32_t, 6> order) {
    // For example {5, 5, 9, 1, 0, 0} keeps 5 and 1 and is completed with 2, 3, 6, 4, giving {5, 1,
    // 2, 3, 6, 4}. The result is a full permutation, which the field tables built from it rely on.
    std::array<int32_t, 6> out{};
    std::array<bool, 7> seen{};
    std::size_t n = 0;
    for (const int32_t p : order) {
        if (p >= 1 && p <= 6 && !seen[static_cast<std::size_t>(p)]) {
            seen[static_cast<std::size_t>(p)] = true;
            out[n++] = p;
        }
    }
    for (const int32_t p : kCatalogDefaultOrder) {
        if (!seen[static_cast<std::size_t>(p)]) out[n++] = p;
    }
    return out;
}

// The test looks at the text alone, so make_key applies it to whichever part holds one of these
// names.
bool is_irregular_block_name(std::string_view part) {
    return part == "IR-DAY" || part == "IR-MONTH" || part == "IR-YEAR" || part == "IR-DECADE";
}

// What one record line holds, as the sort reads it.
struct LineParts {
    // The views point into the line that was split and are valid only until that string changes.
    std::string_view prefix;
    std::array<std::string_view, 6> parts;  // A to F
};

// Splits a record line whose pathname begins at index slash; false when it
// is not a record line of this catalog.
bool split_line(std::string_view line, std::size_t slash, LineParts& out) {
    // The first eight columns hold the old reference number, which is dropped because the records
    // are renumbered. The pathname must begin at the same column as in the first record line.
    if (slash < 8 || slash >= line.size() || line[slash] != '/') return false;
    out.prefix = line.substr(8, slash - 8);
    // A zero byte in the prefix or a part would end the key comparison early and cut the line text
    // when it is written back, so such a line is refused.
    if (out.prefix.size() > kCatalogPrefixMax || out.prefix.find('\0') != std::string_view::npos)
        return false;
    std::size_t at = slash + 1;
    for (std::string_view& part : out.parts) {
        const std::size_t next = line.find('/', at);
        if (next == std::string_view::npos) return false;
        part = line.substr(at, next - at);
        // 64 characters, plus the two blanks put before an irregular block name, take 66 of the 67
        // in a key field, so a field ends in at least one blank and parts cannot run into each
        // other.
        if (part.size() > 64 || part.find('\0') != std::string_view::npos) return false;
        at = next + 1;
    }
    return true;
}

// The key record of a record line (field k holds the part order[k]).
void make_key(const LineParts& line, const std::array<int32_t, 6>& order, CatalogKey& key) {
    // Blanks in the fields make a shorter part sort before a longer one that begins with it. Zeros
    // in the rest end the line text, which is copied in without a terminator.
    std::fill(key.begin(), key.begin() + kCatalogKeyPrefix, ' ');
    std::fill(key.begin() + kCatalogKeyPrefix, key.end(), '\0');
    for (std::size_t k = 0; k < 6; ++k) {
        const auto p = static_cast<std::size_t>(order[k] - 1);
        const std::string_view part = line.parts[p];
        char* field = key.data() + k * kCatalogKeyField;
        FieldKind kind = kFieldCopy;
        if (catmonth(part) > 0) {
            // The date's nine characters become a blank and eight digits, again nine, so the rest
            // of the part keeps its offset and the stored length holds for both forms.
            kind = kFieldDate;
            field[0] = ' ';
            std::memcpy(field + 1, part.data() + 5, 4);
            const int32_t month = catmonth(part);
            field[5] = static_cast<char>('0' + month / 10);
            field[6] = static_cast<char>('0' + month % 10);
            field[7] = part[0];
            field[8] = part[1];
            std::memcpy(field + 9, part.data() + 9, part.size() - 9);
        } else if (is_irregular_block_name(part)) {
            kind = kFieldIrregular;
            std::memcpy(field + 2, part.data(), part.size());
        } else {
            std::memcpy(field, part.data(), part.size());
        }
        // The tail is indexed by part, not by field, so that it can be read without knowing the
        // sort order.
        key[kTailLength + p] = static_cast<char>(part.size());
        key[kTailKind + p] = static_cast<char>(kind);
    }
    std::memcpy(key.data() + kCatalogKeyPrefix, line.prefix.data(), line.prefix.size());
}

// Part p (0-based) of a key record, as it was read.
std::string key_part(const CatalogKey& key, const std::array<std::size_t, 6>& field_of, std::size_t p) {
    // The part's field is found through the inverse of the sort order. With the order A, B, C, F,
    // E, D, part D (p = 3) lies in field 5, at byte 335.
    const char* field = key.data() + field_of[p] * kCatalogKeyField;
    const auto length = static_cast<std::size_t>(static_cast<unsigned char>(key[kTailLength + p]));
    std::array<char, kCatalogKeyField> text{};
    // Worked on in a copy because the date is turned back in place and the key must stay as it is.
    std::memcpy(text.data(), field, kCatalogKeyField);
    std::size_t from = 0;
    switch (key[kTailKind + p]) {
        case kFieldDate:
            catdatefmt(text);
            break;
        case kFieldIrregular:
            from = 2;
            break;
        default:
            break;
    }
    // The stored length, not the trailing blanks, decides where the part ends, so blanks that
    // belonged to the part survive.
    return std::string(text.data() + from, std::min(length, kCatalogKeyField - from));
}

// Writes the record line of reference number ref from a key record.
void write_record(std::FILE* f, int64_t ref, const CatalogKey& key,
                  const std::array<std::size_t, 6>& field_of) {
    std::string line = catalog_reference(ref);
    // The view ends at the first zero byte, which make_key leaves after the line text.
    line += std::string_view(key.data() + kCatalogKeyPrefix);
    for (std::size_t p = 0; p < 6; ++p) {
        line += '/';
        line += key_part(key, field_of, p);
    }
    line += "/\n";
    put(f, line);
}

// Key records of one subset and their sorted references.
struct Subset {
    std::vector<CatalogKey> keys;
    std::vector<uint32_t> refs;

    void sort() {
        // Indices are sorted instead of the keys, so a swap moves 4 bytes rather than 500.
        refs.resize(keys.size());
        for (std::size_t i = 0; i < refs.size(); ++i) refs[i] = static_cast<uint32_t>(i);
        std::sort(refs.begin(), refs.end(), [this](uint32_t a, uint32_t b) {
            return catkeycmp(keys[a], keys[b]) < 0;
        });
    }
    void clear() {
        // The vectors keep their memory when cleared, so the next subset fills the same storage.
        keys.clear();
        refs.clear();
    }
};

// The subset in a temporary file of its own; null when it could not be
// written.
File spill(const Subset& subset) {
    File f = new_subset_file();
    if (!f) return nullptr;
    // Written in sorted order: the merge reads each file front to back and relies on it.
    for (const uint32_t r : subset.refs) {
        if (std::fwrite(subset.keys[r].data(), 1, kCatalogKeyBytes, f.get()) != kCatalogKeyBytes)
            return nullptr;
    }
    // Brings out a write error that buffering has held back, while the sort can still stop with
    // the old catalog in place.
    if (std::fflush(f.get()) != 0) return nullptr;
    return f;
}

bool read_key(std::FILE* f, CatalogKey& key) {
    return std::fread(key.data(), 1, kCatalogKeyBytes, f) == kCatalogKeyBytes;
}

// Takes in the tail too, unlike catkeycmp, so records with equal text but different part lengths
// do not compare equal in the merge.
int whole_compare(const CatalogKey& a, const CatalogKey& b) {
    return std::memcmp(a.data(), b.data(), kCatalogKeyBytes);
}

SortFailure run_sort(const std::string& name, std::span<const int32_t, 6> given, bool condensed,
                     int32_t& interrupt, int32_t& progress_word, Progress& progress, int32_t unit) {
    // Tests the order as given, not as completed: {1, 2, 3, 6, 5, 5} would be completed to the
    // default order but is still refused.
    if (condensed && !std::equal(given.begin(), given.end(), kCatalogDefaultOrder.begin()))
        return "Invalid sort order for condensed catalog.";
    const std::array<int32_t, 6> order = full_order(given);
    std::array<std::size_t, 6> field_of{};
    // Inverts the order: order[k] is the part in field k, field_of[p] the field holding part p.
    for (std::size_t k = 0; k < 6; ++k) field_of[static_cast<std::size_t>(order[k] - 1)] = k;

    std::ifstream in(name, std::ios::binary);
    if (!in) return "Cannot open catalog for reading.";
    if (interrupt != 0) return kInterrupted;

    // Header: every line before the first record line.
    std::vector<std::string> header;
    std::string line;
    int64_t header_count = 0;
    bool have_record = false;
    while (catalog_read_line(in, line)) {
        if (is_record_line(line)) {
            // The line just read stays in line and is the first one the record loop handles.
            have_record = true;
            break;
        }
        if (line.starts_with(kCountLine)) {
            bool set = false;
            header_count = leading_integer(std::string_view(line).substr(kCountLine.size()), set);
        }
        header.push_back(line);
    }
    // The count sizes the plan and the first allocation. It is not compared with the number of
    // records found, but a catalog without a positive count is not sorted.
    if (header_count <= 0) return "Cannot determine record count.";
    if (interrupt != 0) return kInterrupted;

    // At least one record, and at most what the 32-bit references of a subset can number.
    const std::size_t capacity =
        std::clamp<std::size_t>(CATSRT.memory / kCatalogKeyBytes, 1, UINT32_MAX);
    // Rounded up: 1200000 records at 536870 a subset give 3.
    const int64_t planned =
        std::max<int64_t>(1, (header_count + static_cast<int64_t>(capacity) - 1) / static_cast<int64_t>(capacity));
    progress.line("Sorting catalog:");
    if (planned > 1) progress.line("  ==> Subset 1 of " + std::to_string(planned));

    std::size_t slash = 0;
    if (have_record) {
        // The first record line fixes the pathname's column for the whole catalog.
        slash = line.find('/');
        if (slash == std::string::npos) return kBadCatalog;
    }

    progress.open("  Reading...");
    Subset subset;
    // Only a first allocation; the vector grows when the header's count is too low.
    subset.keys.reserve(std::min(capacity, static_cast<std::size_t>(header_count)));
    std::vector<File> files;
    // Sorts the subset in memory; the sorted subset is then written out.
    auto sort_subset = [&] {
        progress.time();
        progress.open("  Sorting...");
        subset.sort();
        progress.time();
        progress.open("  Writing...");
    };
    // Keeps the sorted subset in a temporary file of its own.
    auto spill_subset = [&]() -> SortFailure {
        // The merge holds one key per file in memory, so allowing no more files than a subset has
        // records keeps it within the same cap. A capacity of 3 allows 3 files and so 9 records.
        if (files.size() + 1 > capacity) return "Too many sort groups required.";
        files.push_back(spill(subset));
        if (!files.back()) return kNoTemporary;
        subset.clear();
        return {};
    };
    int64_t records = 0;
    int32_t tag_width = 0;
    std::array<int32_t, 6> part_width{};
    while (have_record) {
        LineParts parts;
        // A line in the record area that does not split ends the sort; skipping it would lose a
        // record from the rewritten catalog.
        if (!split_line(line, slash, parts)) return kBadCatalog;
        if (condensed) {
            tag_width = std::max(tag_width, static_cast<int32_t>(catalog_tag(parts.prefix).size()));
            for (std::size_t p = 0; p < 6; ++p)
                part_width[p] = std::max(part_width[p], static_cast<int32_t>(parts.parts[p].size()));
        }
        // Tested before a record is added, so a full subset is written out only when another
        // record follows. A catalog of exactly capacity records needs no temporary file, and no
        // subset file is ever empty.
        if (subset.keys.size() == capacity) {
            if (interrupt != 0) return kInterrupted;
            sort_subset();
            if (const SortFailure failure = spill_subset(); !failure.empty()) return failure;
            progress.time();
            // The total shown grows past the plan when the catalog holds more records than its
            // header says.
            progress.line("  ==> Subset " + std::to_string(files.size() + 1) + " of " +
                          std::to_string(std::max<int64_t>(planned, static_cast<int64_t>(files.size()) + 1)));
            progress.open("  Reading...");
        }
        subset.keys.emplace_back();
        // The key must be made before the next line is read, because parts points into line.
        make_key(parts, order, subset.keys.back());
        ++records;
        // The next record line; blank lines are passed over.
        have_record = false;
        while (catalog_read_line(in, line)) {
            if (interrupt != 0) return kInterrupted;
            if (line.find_first_not_of(' ') != std::string::npos) {
                have_record = true;
                break;
            }
        }
    }
    in.close();
    if (interrupt != 0) return kInterrupted;
    sort_subset();
    // Once one subset is in a file the last one must go to a file too, since the merge reads from
    // files alone.
    if (!files.empty()) {
        if (const SortFailure failure = spill_subset(); !failure.empty()) return failure;
    }

    progress_word = -3;
    if (interrupt != 0) return kInterrupted;
    // The replacement is opened only after all the input has been read and sorted. A return before
    // commit leaves the old catalog as it was.
    ReplacementFile out(name);
    if (!out.ready()) return kNoWriting;
    const std::string letters = [&] {
        std::string s;
        // '@' comes just before 'A', so part 1 gives 'A' and 6 gives 'F'; {1, 2, 3, 6, 5, 4}
        // becomes "ABCFED".
        for (const int32_t p : order) s += static_cast<char>('@' + p);
        return s;
    }();
    for (const std::string& h : header) {
        // Either line is replaced where it stands, so sorting again updates the order; a header
        // with neither gets no such line.
        if (h.starts_with(kNotSorted) || h.starts_with(kSortOrder)) {
            put(out.get(), std::string(kSortOrder) + " " + letters + "\n");
        } else {
            put(out.get(), h + "\n");
        }
    }

    if (files.empty()) {
        int64_t ref = 0;
        for (const uint32_t r : subset.refs) {
            if (interrupt != 0) return kInterrupted;
            write_record(out.get(), ++ref, subset.keys[r], field_of);
        }
    } else {
        // Merge: the smallest current record, the lowest subset among equals.
        std::vector<CatalogKey> current(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            // The streams still stand at their end from writing and must be wound back before
            // reading.
            if (std::fseek(files[i].get(), 0, SEEK_SET) != 0) return "Could not open temporary file.";
            if (!read_key(files[i].get(), current[i])) return "Error reading temporary file.";
        }
        progress.time();
        progress.line("  ==> Combining " + std::to_string(files.size()) + " subsets");
        progress.open("  Merging...");
        // priority_queue puts the greatest element on top, so the comparison is turned round: the
        // smallest key, and among equal keys the lowest subset number, counts as greatest.
        auto later = [&current](std::size_t a, std::size_t b) {
            const int c = whole_compare(current[a], current[b]);
            return c != 0 ? c > 0 : a > b;
        };
        std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> heap(later);
        for (std::size_t i = 0; i < files.size(); ++i) heap.push(i);
        int64_t ref = 0;
        while (!heap.empty()) {
            if (interrupt != 0) return kInterrupted;
            const std::size_t i = heap.top();
            heap.pop();
            write_record(out.get(), ++ref, current[i], field_of);
            // The heap compares through current, so current[i] may change only while i is out of
            // the heap: take it off, write the record, read the next one, and only then push i
            // again.
            if (read_key(files[i].get(), current[i])) {
                heap.push(i);
            } else {
                files[i].reset();
            }
        }
    }
    // From here on the sorted catalog is in place. An interrupt or failure after this point
    // affects only the condensed catalog.
    if (!out.commit()) return kNoWriting;
    files.clear();
    if (interrupt != 0) return kInterrupted;

    if (condensed) {
        progress.time();
        progress.line("Creating condensed catalog:");
        progress.open("  Writing...");
        CondenseInput input;
        input.catalog = name;
        input.header = header;
        // The number of record lines really read, not the header's count.
        input.records = records;
        input.tag_width = tag_width;
        input.part_width = part_width;
        // The pathname's column counted from 1: index 24 is column 25.
        input.column = static_cast<int32_t>(slash) + 1;
        // On false the sort ends here without the total time and adds no message of its own.
        if (!catalog_condense(input, interrupt, unit)) return {};
    }
    progress.total();
    return {};
}

}  // namespace

bool catalog_read_line(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // getline reaches the end of the file only when the last line has no "\n"; a "\r" there is
    // text, not part of a line end, and is kept.
    if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::string_view catalog_tag(std::string_view prefix) {
    const std::size_t from = prefix.find_first_not_of(' ');
    if (from == std::string_view::npos) return {};
    const std::size_t to = prefix.find(' ', from);
    return prefix.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
}

void ZCSMSG(int32_t unit, std::string_view text, bool advance) {
    if (advance) {
        unit_write(unit, text);
    } else {
        unit_put(unit, text);
    }
}

void catalog_sort_error(int32_t unit, std::string_view text) {
    ZCSMSG(unit, "");
    ZCSMSG(unit, "Catalog Sort Error: ", false);
    ZCSMSG(unit, text);
}

// At least one key's worth, so that the capacity worked out from it is not 0.
void sortcat_set_memory(std::size_t bytes) { CATSRT.memory = std::max(bytes, kCatalogKeyBytes); }

int32_t catmonth(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                              "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Guards the fixed positions read below; text after the ninth character is not looked at.
    if (text.size() < 9) return 0;
    auto digit = [&text](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    // The day only has to be two digits: "99JAN1990" counts as a date of month 1. That does no
    // harm to the text, as the digits are written back unchanged.
    if (!digit(0) || !digit(1)) return 0;
    for (std::size_t i = 5; i < 9; ++i)
        if (!digit(i)) return 0;
    for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (text.substr(2, 3) == kMonths[m]) return static_cast<int32_t>(m + 1);
    }
    return 0;
}

void catdatefmt(std::span<char> text) {
    static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    // Since any other text is left alone, the caller need not test the form first.
    if (text.size() < 9 || text[0] != ' ') return;
    for (std::size_t i = 1; i < 9; ++i)
        if (text[i] < '0' || text[i] > '9') return;
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    if (month < 1 || month > 12) return;
    // The year is saved first because the day and month overwrite its place. For " 19900315" the
    // day "15" goes to 0-1, "MAR" (offset 6 in the table) to 2-4 and "1990" to 5-8; the day must
    // be read before the year covers positions 7 and 8.
    const std::array<char, 4> year{text[1], text[2], text[3], text[4]};
    text[0] = text[7];
    text[1] = text[8];
    std::copy_n(kMonths.begin() + (month - 1) * 3, 3, text.begin() + 2);
    std::copy(year.begin(), year.end(), text.begin() + 5);
}

int catkeycmp(const CatalogKey& a, const CatalogKey& b) {
    // Parts and line text hold no zero byte and the fields are padded with blanks, so the first
    // zero marks the end of the line text. Including it makes a shorter line text sort first, and
    // leaving out what follows keeps lengths and kinds from affecting the order.
    const void* zero = std::memchr(a.data(), 0, kCatalogKeyBytes);
    const std::size_t n = zero != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(zero) - a.data()) + 1
                              : kCatalogKeyBytes;
    const int c = std::memcmp(a.data(), b.data(), n);  // compares unsigned bytes
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void sortcat(std::string_view name, std::span<const int32_t, 6> order, int32_t condensed,
             int32_t& interrupt, int32_t& progress, int32_t messages, int32_t unit) {
    // A stop signal waits for the sorted (and condensed) catalog to be
    // written whole and its work files to be gone.
    const StopSignalHold hold;
    Progress lines(messages != 0, unit);
    try {
        // Leaving run_sort by a return or an exception closes its streams, and the subset files,
        // already unlinked, go with them.
        const SortFailure failure =
            run_sort(std::string(name), order, condensed != 0, interrupt, progress, lines, unit);
        if (!failure.empty()) catalog_sort_error(unit, failure);
    } catch (const std::bad_alloc&) {  // from the standard containers
        catalog_sort_error(unit, "Memory allocation error.");
    }
}

void sortcatc(std::string_view name, std::span<const int32_t, 6> order, bool condensed,
              int32_t& interrupt, int32_t& progress, bool messages, int32_t unit) {
    const std::string_view invalid = "Catalog Sort Error: Invalid catalog file name.";
    // Checked before trimming; the length is tested again below, because trailing blanks may have
    // made up the five characters.
    if (name.size() < 5) {
        ZCSMSG(unit, "");
        ZCSMSG(unit, invalid);
        return;
    }
    const std::string_view trimmed = name.substr(0, static_cast<std::size_t>(NBLAST(name)));
    // The suffix is a copy, so lowering its case leaves the file name as given. The test on the
    // size keeps the subtraction from wrapping round for a short name.
    std::string suffix(trimmed.substr(trimmed.size() >= 4 ? trimmed.size() - 4 : 0));
    TOLOWR(suffix);
    // ".krc " has five characters but trims to four and is refused; "a.krc" is the shortest kind
    // of name accepted.
    if (trimmed.size() < 5 || suffix != ".krc") {
        ZCSMSG(unit, "");
        ZCSMSG(unit, invalid);
        return;
    }
    sortcat(trimmed, order, condensed ? 1 : 0, interrupt, progress, messages ? 1 : 0, unit);
}
