#include "krd/store/zopen.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "krd/store/buffers.h"
#include "krd/store/ifltab.h"
#include "krd/store/inquire.h"
#include "krd/store/journal.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/physio.h"
#include "krd/store/recount.h"
#include "krd/store/update.h"
#include "support/clock.h"
#include "support/filehandle.h"
#include "support/fixtext.h"
#include "support/numtext.h"
#include "support/packed.h"
#include "support/platform.h"
#include "support/units.h"

namespace {

constexpr std::size_t kCompletedMax = 256;  // longest completed name
constexpr std::size_t kOpenWork = 512;      // the open's name text
constexpr int32_t kUnitLimit = 200;         // the unit counter stops here
constexpr int32_t kMemoryDigits = 5;        // an in-memory name ends in 5 digits
constexpr int32_t kNotClosedSmall = 100;    // below this many words the size is unknown
constexpr int32_t kNotClosedSize = 9999999;

std::string_view version4() { return KRDSET.version.view().substr(0, KVERSC); }
std::string_view ident4() { return KRDSET.file_id.view().substr(0, KVERSC); }

// Version number of a version text: 100 x code of its 3rd character + code of its 4th.
int32_t version_number(std::string_view v) {
    return 100 * static_cast<unsigned char>(v[2]) + static_cast<unsigned char>(v[3]);
}

// Root words as text (the characters of words first.. in packed order).
template <std::size_t N>
FixedText<N> root_text(std::span<int32_t> IFLTAB, int first) {
    FixedText<N> t;
    PCKTXT(ifl_words(IFLTAB, ifl_root_word(first), krd_words(N)), 1, N, t.span(), 1);
    return t;
}
void put_root_text(std::span<int32_t> IFLTAB, int first, std::string_view text, int nchars) {
    TXTPCK(text, 1, nchars, ifl_words(IFLTAB, ifl_root_word(first), krd_words(nchars)), 1);
}

// Stores count copies of a value from file word address `address` (a fill
// of the buffers for two or more words).
int32_t fill_words(std::span<int32_t> IFLTAB, int32_t address, int32_t count, int32_t value) {
    std::array<int32_t, 1> v{value};
    return ZPTREC(IFLTAB, v, count == 1 ? 1 : -count, address, false);
}

// ---- messages ---------------------------------------------------------------

void file_report(std::string_view what, std::string_view name) {
    krd_blank();
    krd_msg("(A,A)", " ----KRD---ZOPEN;  ERROR:  ", what);
    krd_msg("(A,A)", " Unable to open file, Name: ", name);
}

void version_report(std::string_view file_version) {
    krd_blank(2);
    krd_msg("(A)", " ***** KRD: Incompatiable KRD Software Versions *****");
    krd_msg("(A,A)", " The File Specified is Version ", file_version);
    krd_msg("(A,A)", " This Software is Version ", version4());
    krd_msg("(A)", " These Versions are Incompatiable - Please Update Your KRD File, or this Program");
    krd_blank(2);
}

void exit_trace(int32_t status) {
    if (KRDSET.MLEVEL >= kLvOpenTrace) krd_msg("(2X,A,I4)", "-----KRD---Debug; Exit ZOPEN;  Status:", status);
}

// Turns off the settings that apply to one open only.
void end_one_shot_settings() {
    KRDSET.size_name = "";
    KRDSET.size_number = 0;
    KRDSET.size_class = 0;
    KRDSET.size_given = false;
    KRDSET.stable_table = false;
    KRDSET.exclusive = false;
    KRDSET.read_only = false;
}

// The in-memory file number of a name while "MEMO" is on: the five
// characters after the last "/" or last pair of backslashes, read as a
// non-negative integer; -1 for any other name.
int32_t memory_file_number(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t pair = name.rfind("\\\\");
    std::size_t p = 0;  // characters before the number
    if (slash != std::string_view::npos) p = slash + 1;
    if (pair != std::string_view::npos) p = std::max(p, pair + 1);
    const std::string_view tail = name.substr(p);
    if (tail.size() != static_cast<std::size_t>(kMemoryDigits)) return -1;
    int status = 0;
    const int32_t n = TXTTOI(tail, 1, kMemoryDigits, status);
    return status == 0 && n >= 0 ? n : -1;
}

// Writes the words of a new file (root, hash table or direct bins, lock
// record, first bin block) through the record buffers. Returns 0, or the
// status of a transfer that failed.
int32_t create_file(std::span<int32_t> IFLTAB) {
    // The root goes to the file three times: zeros, then filled with a
    // file size of 0 beside the lock record, then whole.
    auto rootc = ifl_words(IFLTAB, IFL_ROOT, NPERM);
    std::fill(rootc.begin(), rootc.end(), 0);
    if (const int32_t s = ZPTREC(IFLTAB, rootc, NPERM, 1, true); s != 0) return s;
    if (const int32_t s = ZBDUMP(IFLTAB, 1); s != 0) return s;

    put_root_text(IFLTAB, ROOT_ID, ident4(), KVERSC);
    root(IFLTAB, ROOT_NREC) = 0;
    root(IFLTAB, ROOT_TAGCNT) = 0;
    root(IFLTAB, ROOT_DEAD) = 0;
    ifl(IFLTAB, IFL_MXREC) = 0;
    put_root_text(IFLTAB, ROOT_VERS, version4(), KVERSC);
    ifl(IFLTAB, IFL_VERSION) = version_number(version4());
    if (KRDSET.fdate_given) {
        put_root_text(IFLTAB, ROOT_CDATE, KRDSET.fdate.view(), KDATEC);
        KRDSET.fdate_given = false;
    } else {
        put_root_text(IFLTAB, ROOT_CDATE, KRDSET.run_date.view(), KDATEC);
    }
    put_root_text(IFLTAB, ROOT_LWDATE, KRDSET.run_date.view(), KDATEC);
    put_root_text(IFLTAB, ROOT_LWTIME, KRDSET.run_time.view(), KTIMEC);

    ZFSIZE(IFLTAB);
    const int32_t ktable = root(IFLTAB, ROOT_KTABLE);
    const int32_t max_hash = root(IFLTAB, ROOT_MAXHASH);
    const int32_t per_block = root(IFLTAB, ROOT_BINBLK);
    const int32_t bin_size = root(IFLTAB, ROOT_BINSIZE);
    root(IFLTAB, ROOT_BINLEFT) = ktable == KTABLE_DYNAMIC ? per_block : 0;
    const int32_t lock_record = krd_lock_record(ktable, max_hash);
    ifl(IFLTAB, IFL_LOCKOFS) = (lock_record - 1) * KRECB;
    // One word, so that the lock record exists on disk.
    if (const int32_t s = fill_words(IFLTAB, krd_record_start(lock_record), 1, 0); s != 0) return s;
    const int32_t first_bin = krd_record_start(lock_record + 1);
    root(IFLTAB, ROOT_BIN1) = first_bin;
    const int32_t bins = ktable == KTABLE_DYNAMIC ? per_block : max_hash;
    root(IFLTAB, ROOT_NEXTBIN) = ktable == KTABLE_DYNAMIC ? first_bin : first_bin + (max_hash - 1) * bin_size;
    root(IFLTAB, ROOT_FSIZE) = first_bin + bins * bin_size;

    for (int w = ROOT_BINUSED; w <= ROOT_COMPLEN; ++w) root(IFLTAB, w) = 0;
    root(IFLTAB, ROOT_IRGROW) = kKrdIrregularGrowth;
    for (int k = 0; k < ROOT_IRINIT_N; ++k) root(IFLTAB, ROOT_IRINIT + k) = kKrdIrregularInitial;
    root(IFLTAB, ROOT_COLL) = 0;

    // The root first goes out with a file size of 0, so that a file left
    // half-made is not taken for a complete one.
    const int32_t fsize = root(IFLTAB, ROOT_FSIZE);
    root(IFLTAB, ROOT_FSIZE) = 0;
    ifl(IFLTAB, IFL_NEVERW) = 0;
    if (const int32_t s = ZPTREC(IFLTAB, rootc, NPERM, 1, true); s != 0) return s;
    if (const int32_t s = ZBDUMP(IFLTAB, 1); s != 0) return s;
    root(IFLTAB, ROOT_FSIZE) = fsize;

    if (ktable == KTABLE_DYNAMIC)
        if (const int32_t s = fill_words(IFLTAB, kKrdHashBase + 1, max_hash, 0); s != 0) return s;
    if (const int32_t s = fill_words(IFLTAB, first_bin, bins * bin_size, 0); s != 0) return s;

    ifl(IFLTAB, IFL_WRITTEN) = 1;
    if (const int32_t s = ZPTREC(IFLTAB, rootc, NPERM, 1, false); s != 0) return s;
    return ZBDUMP(IFLTAB, 1);
}

// Opens the named file for the open. An existing file is opened for
// reading and writing, or for reading only when writing is refused
// (read_only true). A missing name gets a new empty file under a temporary
// name beside it (temp_name), which the creation fills and then publishes.
// An existing empty file is rebuilt the same way: the first process to lock
// it removes the name, the others then open what that process made. False
// when nothing could be opened. Stop signals are held (`creating`) from
// before the temporary file is made: a stop never leaves it behind.
bool open_disk_file(const std::string& name, int32_t& handle, std::string& temp_name, bool& read_only,
                    std::optional<StopSignalHold>& creating) {
    constexpr int kAttempts = 20;
    temp_name.clear();
    read_only = false;
    bool tried_again = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int32_t error = 0;
        HOPEN(name, kOpenReadWrite, handle, error);
        if (error == 0) {
            int64_t size = 0;
            HSIZE(handle, size);
            if (size != 0) return true;
            const bool locked = HLOCKC(handle, kLockWait, 0, 1) == 0;
            HSIZE(handle, size);
            if (!locked || size != 0) return true;
            const bool still_named = HNAMES(handle, name);
            if (still_named) HUNLINK(name);
            int32_t closed = 0;
            HCLOSE(handle, closed);
            continue;
        }
        if (file_identity(name).known) {
            // Another process may have given the file its name just after
            // the read-write open found none: that file is as writable as
            // one found at once, so read-write is tried once more before
            // settling for reading only.
            if (!tried_again) {
                tried_again = true;
                continue;
            }
            HOPEN(name, kOpenRead, handle, error);
            read_only = error == 0;
            return error == 0;
        }
        if (!creating) creating.emplace();
        HTEMP(name, handle, temp_name, error);
        return error == 0;
    }
    handle = -1;
    return false;
}

// Gives a completely built new file its name. 0 done; 1 another process
// made a file of that name first (the new file is dropped); -1 failure (the
// new file is dropped). The file goes to disk; in shared access, whose
// updates are flushed, its name too, so that a power cut does not lose
// them with the name (a folder that cannot be flushed leaves the file as
// made).
int32_t publish_new_file(std::span<int32_t> IFLTAB, std::string& temp_name, const std::string& name) {
    if (!krd_flush_file(ifl(IFLTAB, IFL_HANDLE), ifl(IFLTAB, IFL_UNIT))) return -1;
    const int32_t linked = HLINKNEW(temp_name, name);
    HUNLINK(temp_name);
    temp_name.clear();
    if (linked == 0 && ifl(IFLTAB, IFL_KMULT) == kAccessShared) HSYNCDIR(name);
    return linked;
}

// While the open runs, a fatal library error removes a new file that is
// still under its temporary name.
class TrackedNewFile {
public:
    explicit TrackedNewFile(const std::string& temp_name) { krd_track_unfinished_file(&temp_name); }
    ~TrackedNewFile() { krd_track_unfinished_file(nullptr); }
    TrackedNewFile(const TrackedNewFile&) = delete;
    TrackedNewFile& operator=(const TrackedNewFile&) = delete;
};

// Fresh table words for the file (also after a change of byte order), and
// no buffer left holding a record under this handle.
void prepare_table(std::span<int32_t> IFLTAB, std::string_view name) {
    const FixedText<IFL_FNAME_C> name64(name);
    TXTPCK(name64.view(), 1, IFL_FNAME_C, ifl_words(IFLTAB, IFL_FNAME, IFL_FNAME_W), 1);
    ifl(IFLTAB, IFL_WRITTEN) = 0;
    ifl(IFLTAB, IFL_KEY1) = NKEY;
    ifl(IFLTAB, IFL_KEY2) = NKEY;
    ifl(IFLTAB, IFL_KEY3) = NKEY;
    ifl(IFLTAB, IFL_KLOCK) = kLockNotYet;
    ifl(IFLTAB, IFL_LOCK2) = 0;
    ifl(IFLTAB, IFL_KEEPLK) = 0;
    ifl(IFLTAB, IFL_UPDATING) = 0;
    ifl(IFLTAB, IFL_MXREC) = 0;
    ifl(IFLTAB, IFL_NEVERW) = 0;
    root(IFLTAB, ROOT_FSIZE) = 0;
    ifl(IFLTAB, IFL_NPATH) = 0;
    ifl(IFLTAB, IFL_SOUND) = 0;  // root reads are checked once the open has accepted the file
    ZBDUMP(IFLTAB, 1);
    krd_forget_kept_records(ifl(IFLTAB, IFL_HANDLE));
}

}  // namespace

void ZNMEXT(std::string_view given, std::span<char> completed, int32_t& NNAME, bool& exists) {
    exists = false;
    int first = 0;
    int last = 0;
    NBSPAN(given, first, last);
    if (last == 0) {
        std::fill(completed.begin(), completed.end(), ' ');
        NNAME = 0;
        return;
    }
    std::string work(given.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
    const bool keeps_extension = last >= 5 && given[static_cast<std::size_t>(last - 4)] == '.';
    if (!keeps_extension) work += ".krd";
    if (work.size() > kCompletedMax) work.resize(kCompletedMax);
    NNAME = NBLAST(work);
    if (NNAME < 1 || static_cast<std::size_t>(NNAME) > completed.size()) return;
    work.resize(static_cast<std::size_t>(NNAME));
    exists = file_exists(work);
    std::copy(work.begin(), work.end(), completed.begin());
    std::fill(completed.begin() + NNAME, completed.end(), ' ');
}

void ZFSIZE(std::span<int32_t> IFLTAB) {
    const FixedText<12>& name = KRDSET.size_name;
    if (KRDSET.MLEVEL >= kLvLookupTrace) {
        krd_msg("(7X,A)", "-----KRD---Debug:  Enter ZFSIZE");
        krd_msg("(11X,A,A2,2I5,2X,A)", "LSZSET, NSIZE, IHSIZE, CSIZE: ", krd_tf(KRDSET.size_given),
                KRDSET.size_number, KRDSET.size_class, name.view());
    }
    int32_t size_class = 0;
    if (KRDSET.size_class >= 1 && KRDSET.size_class <= 8) {
        size_class = KRDSET.size_class;
    } else if (KRDSET.size_given) {
        if (name.at(1) == ' ' && name.at(2) == ' ') {
            constexpr std::array<int32_t, 9> least{1, 2, 20, 100, 200, 4000, 10000, 30000, 60000};
            for (std::size_t k = 0; k < least.size(); ++k)
                if (KRDSET.size_number >= least[k]) size_class = static_cast<int32_t>(k) + 1;
        } else {
            FixedText<12> upper = name;
            TOUPPR(upper.span());
            const std::string_view u = upper.view();
            const auto has = [u](std::string_view w) { return u.find(w) != std::string_view::npos; };
            if (has("TINY")) size_class = 1;
            else if (has("SMAL")) size_class = has("EX") ? 2 : 3;
            else if (has("MED")) size_class = 4;
            else if (has("LARG")) size_class = has("EX") ? 6 : 5;
            else if (has("HUGE")) size_class = has("EX") ? 8 : 7;
            if (has("SUPER")) size_class = 9;
        }
        if (size_class == 0) {
            if (KRDSET.MLEVEL >= kLvError) {
                krd_blank();
                krd_msg("(A)", " -----KRD***  ZOPEN - Error:  Illegal File Size Set");
                krd_msg("(A,I7,A,A)", " Number of Records Set:", KRDSET.size_number, "  Size Name Set: ", name.view());
                krd_msg("(A)", " --- The Default File Size Will Be Used ---");
                krd_blank();
            }
            size_class = kKrdDefaultClass;
        }
    } else {
        size_class = kKrdDefaultClass;
    }

    const KrdSizeClass& c = KRDSIZ[static_cast<std::size_t>(size_class - 1)];
    root(IFLTAB, ROOT_SIZECL) = size_class;
    root(IFLTAB, ROOT_MAXHASH) = c.max_hash;
    root(IFLTAB, ROOT_BINBLK) = c.bins_per_block;
    root(IFLTAB, ROOT_BINSIZE) = KBINSZ;
    root(IFLTAB, ROOT_KTABLE) = KRDSET.stable_table ? KTABLE_STABLE : KTABLE_DYNAMIC;
    if (KRDSET.MLEVEL >= kLvLookupTrace)
        krd_msg("(7X,A,I5,A,I3)", "-----KRD---Debug:  Exit  ZFSIZE;  Size:", size_class, ",  Ktable:",
                root(IFLTAB, ROOT_KTABLE));
}

namespace {

// The file may only be read: no locks, and its writes are refused.
void read_only_access(std::span<int32_t> IFLTAB) {
    ifl(IFLTAB, IFL_KMULT) = kAccessNoLocks;
    ifl(IFLTAB, IFL_RDONLY) = 1;
}

// One open of a file, in its steps: the name completed, the unit and the
// access mode chosen, the file opened (or a new one made under a temporary
// name), its root read and checked or the file created and named, its
// journal attached and an update left unfinished settled, an existing file
// checked, exclusive access locked. A step that refuses the file leaves the
// table closed and the status set.
class Opening {
public:
    Opening(std::span<int32_t> ifltab, int32_t& status) : IFLTAB(ifltab), status_(status), tracked_(temp_name_) {}

    bool name_file(std::string_view given);
    void choose_unit();
    void choose_access_mode();
    bool open_file();
    bool read_or_create();
    bool attach_journal();
    bool accept_existing();
    void lock_exclusive();
    void finish();

private:
    void refuse(int32_t code);

    std::span<int32_t> IFLTAB;
    int32_t& status_;
    std::string name_;
    bool exists_ = false;
    int32_t unit_ = 0;
    bool multi_requested_ = false;
    int32_t handle_ = -1;
    int64_t size_ = 0;
    std::string temp_name_;  // a new file's name until it is complete
    const TrackedNewFile tracked_;
    // A stop signal waits while a new file exists under its temporary name:
    // until it is whole and named, or removed.
    std::optional<StopSignalHold> creating_;
    bool created_ = false;
};

// The name completed (ZNMEXT); a blank name is refused.
bool Opening::name_file(std::string_view given) {
    FixedText<kOpenWork> work;
    int32_t nname = 0;
    ZNMEXT(given, work.span(), nname, exists_);
    if (nname == 0) {
        krd_blank();
        krd_msg("(2X,A)", "-----KRD*** ZOPEN ERROR:  No File Name Specified!");
        krd_blank();
        status_ = kOpenNoName;
        ifl(IFLTAB, IFL_STATUS) = status_;
        ifl(IFLTAB, IFL_OPEN) = 0;
        exit_trace(status_);
        return false;
    }
    name_ = std::string(work.view().substr(0, static_cast<std::size_t>(nname)));
    status_ = kOpenOk;
    ifl(IFLTAB, IFL_RDONLY) = 0;
    if (KRDSET.MLEVEL >= kLvOpenTrace) {
        krd_blank();
        krd_msg("(2X,A,A1,A,A)", "-----KRD---Debug:  ZOPEN;  Exist: ", krd_tf(exists_), ";  File: ", name_);
    }
    NOWTXT(KRDSET.run_date.span(), KRDSET.run_time.span());
    return true;
}

// The unit that names the file in messages: the one "UNIT" gave, else the
// next of the counter.
void Opening::choose_unit() {
    if (KRDSET.unit_given) {
        unit_ = KRDSET.unit_next;
        KRDSET.unit_given = false;
    } else {
        if (KRDLAY.unit_counter < kUnitLimit) ++KRDLAY.unit_counter;
        unit_ = KRDLAY.unit_counter;
    }
}

// The access mode, from the settings of the next open and the name:
// exclusive access, reading only, multi-user access ("MULT", or a network
// name: two backslashes or two slashes in front), or single-user access
// until another process is seen.
void Opening::choose_access_mode() {
    int32_t& kmult = ifl(IFLTAB, IFL_KMULT);
    multi_requested_ = KRDSET.multi_user;
    if (KRDSET.exclusive) {
        kmult = kAccessExclusive;
    } else if (KRDSET.read_only) {
        read_only_access(IFLTAB);
    } else if (KRDSET.multi_user || name_.starts_with("\\\\") || name_.starts_with("//")) {
        KRDSET.multi_user = false;
        kmult = kAccessShared;
    } else {
        kmult = kAccessSingle;
    }
}

// The file opened: an in-memory file's slot, or the disk file (a new one
// made under a temporary name when the name holds none). False, reported,
// when nothing could be opened.
bool Opening::open_file() {
    ifl(IFLTAB, IFL_MEMORY) = 0;
    const int32_t memory_number = KRDSET.memory_files ? memory_file_number(name_) : -1;
    if (memory_number >= 0) {
        // In-memory files are not opened from disk.
        ifl(IFLTAB, IFL_MEMORY) = 1;
        handle_ = memory_number;
        ifl(IFLTAB, IFL_HANDLE) = handle_;
        status_ = kOpenInMemory;
    } else {
        if (name_.size() >= 2 && name_.back() == '"') name_ = name_.substr(1, name_.size() - 2);
        bool read_only = false;
        const bool opened = open_disk_file(name_, handle_, temp_name_, read_only, creating_);
        if (opened && read_only) read_only_access(IFLTAB);
        status_ = opened ? kOpenOk : kOpenFailed;
        if (status_ == kOpenOk) {
            int32_t local = 0;
            LOCDRV(temp_name_.empty() ? name_ : temp_name_, local);
            ifl(IFLTAB, IFL_REMOTE) = local == 1 ? 0 : 1;
            if (KRDSET.handle_as_unit) unit_ = handle_;
            HSIZE(handle_, size_);
        }
    }

    if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_msg("(6X,A,I5,A,I5,A,A2,A,I5,A)", "Open status:", status_, ",  Unit:", unit_, ",  New:", krd_tf(!exists_),
                ",  Record Length:", KRECC, " Bytes");
        krd_msg("(6X,A,I4,A,A2)", "Multiple User Access:", ifl(IFLTAB, IFL_KMULT), ",  Config request:",
                krd_tf(multi_requested_));
        krd_msg("(6X,A,A)", "Name: ", name_);
        krd_free("Handle: ", handle_);
    }

    if (status_ != kOpenOk) {
        krd_blank();
        krd_msg("(A,A)", " -----KRD*** ZOPEN:  Error - Unable to Open File: ", name_);
        krd_msg("(A,I8)", "    Open Status:", status_);
        krd_blank();
        ifl(IFLTAB, IFL_OPEN) = 0;
        end_one_shot_settings();
        exit_trace(status_);
        return false;
    }

    ifl(IFLTAB, IFL_OPEN) = IFL_OPEN_MARK;
    ifl(IFLTAB, IFL_UNIT) = unit_;
    ifl(IFLTAB, IFL_HANDLE) = handle_;
    ifl(IFLTAB, IFL_SEQ) = ++KRDLAY.open_counter;
    return true;
}

// Ends an open that failed after the system open: the table is not left
// looking open, so nothing can write through a reused descriptor.
void Opening::refuse(int32_t code) {
    int32_t closed = 0;
    if (ifl(IFLTAB, IFL_MEMORY) != 1) krd_update_detach(handle_);
    krd_release_file_buffers(IFLTAB);
    HCLOSE(handle_, closed);
    if (!temp_name_.empty()) HUNLINK(temp_name_);
    BKDATW.IBSWAP = 0;
    ifl(IFLTAB, IFL_SWAP) = 0;
    ifl(IFLTAB, IFL_OPEN) = 0;
    ifl(IFLTAB, IFL_STATUS) = code;
    status_ = code;
    end_one_shot_settings();
    exit_trace(status_);
}

// A file with content: its root read, its identifier and version checked
// (read again reversed when written in the other byte order). An empty
// file: built under a temporary name and then given the name (or, when
// another process made a file of that name first, that file opened
// instead). False when the file is refused.
bool Opening::read_or_create() {
    // A file with any content is an existing file, whatever the name
    // inquiry said: only an empty file is ever (re)built.
    bool has_content = !temp_name_.empty() ? false : size_ != 0;
    for (int pass = 0;; ++pass) {
        prepare_table(IFLTAB, name_);
        if (has_content) {
            ZRDPRM(IFLTAB, false);
            if (root(IFLTAB, ROOT_FSIZE) == kKrdLockedAccessSize) {
                if (KRDSET.MLEVEL >= kLvError) {
                    krd_blank();
                    krd_msg("(A)", " *****KRD***ZOPEN:  File was not closed during a Locked Access");
                    krd_msg("(A,A)", " The file size is unknown;  Name: ", name_);
                    krd_msg("(A)", " --- FILE ACCESS IS READ ONLY ---");
                    krd_msg("(A)", " Squeeze the file with MENDUT to correct this condition.");
                }
                ifl(IFLTAB, IFL_RDONLY) = 1;
                const int64_t words = (size_ - 1) / 4 + 1;
                root(IFLTAB, ROOT_FSIZE) =
                    words < kNotClosedSmall || words > kNotClosedSize ? kNotClosedSize : static_cast<int32_t>(words);
            }
        }
        const FixedText<KVERSC> id = has_content ? root_text<KVERSC>(IFLTAB, ROOT_ID) : FixedText<KVERSC>();
        if (KRDSET.MLEVEL >= kLvRecordTrace)
            krd_msg("(10X,A,A,A,A,A)", "File Identifier Read -", id.view(), "-  Current identifier -", ident4(), "-");

        if (id.view() == ident4()) {
            const FixedText<KVERSC> version = root_text<KVERSC>(IFLTAB, ROOT_VERS);
            if (KRDSET.MLEVEL >= kLvRecordTrace)
                krd_msg("(10X,A,A,A,A,A)", "File Version Read -", version.view(), "-  Current Version -", version4(),
                        "-");
            ifl(IFLTAB, IFL_VERSION) = version_number(version.view());
            if (version.view().substr(0, 2) != version4().substr(0, 2)) {
                version_report(version.view());
                refuse(kOpenVersion);
                return false;
            }
            const int32_t ktable = root(IFLTAB, ROOT_KTABLE);
            int32_t reversed = 0;
            ZBYTRV(ktable, reversed);
            if (pass == 0 && ktable > 10000 && (reversed == 1 || reversed == 2)) {
                // Written in the other byte order: read everything reversed.
                const bool swap = ifl(IFLTAB, IFL_SWAP) == 0;
                ifl(IFLTAB, IFL_SWAP) = swap ? 1 : 0;
                BKDATW.IBSWAP = swap ? -1 : 0;
                continue;
            }
            return true;
        }

        // No identifier.
        if (has_content) {
            const FixedText<KVERSC> version = root_text<KVERSC>(IFLTAB, ROOT_VERS);
            if (version.at(2) == '-') {
                version_report(version.view());
                refuse(kOpenVersion);
                return false;
            }
            file_report("Existing file is not a KRD File", name_);
            refuse(kOpenNotKrd);
            return false;
        }
        if (ifl(IFLTAB, IFL_RDONLY) == 1) {
            file_report("Read Access Only Given for New File", name_);
            refuse(kOpenReadOnlyNew);
            return false;
        }
        if (!creating_) creating_.emplace();
        if (create_file(IFLTAB) != 0) {
            refuse(kOpenFailed);
            return false;
        }
        const int32_t published = publish_new_file(IFLTAB, temp_name_, name_);
        creating_.reset();
        if (published < 0) {
            refuse(kOpenFailed);
            return false;
        }
        if (published == 1) {
            // Another process made the file first: this process opens it.
            int32_t closed = 0;
            krd_release_file_buffers(IFLTAB);
            HCLOSE(handle_, closed);
            bool read_only = false;
            if (!open_disk_file(name_, handle_, temp_name_, read_only, creating_) || !temp_name_.empty()) {
                refuse(kOpenFailed);
                return false;
            }
            if (read_only) read_only_access(IFLTAB);
            ifl(IFLTAB, IFL_HANDLE) = handle_;
            if (KRDSET.handle_as_unit) ifl(IFLTAB, IFL_UNIT) = handle_;
            has_content = true;
            pass = -1;
            continue;
        }
        created_ = true;
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(4X,A,A)", "-----KRD---ZOPEN:  New File Opened,  File: ", name_);
            krd_msg("(23X,A,I5,A,A)", "Unit:", unit_, ";  KRD Version: ", version4());
        }
        return true;
    }
}

// A disk file's journal attached (update.h). An update left unfinished by a
// process that died is completed from its journal (or, opened for reading
// only, read from it) before the root is judged: a root torn in the middle
// of its write is whole again then. The lock words' place comes from the
// root's words that no update changes. False when the journal refuses the
// file.
bool Opening::attach_journal() {
    if (ifl(IFLTAB, IFL_MEMORY) == 1) return true;
    if (created_) {
        krd_update_attach(IFLTAB, name_, false);
        return true;
    }
    const int32_t ktable = root(IFLTAB, ROOT_KTABLE);
    const int32_t max_hash = root(IFLTAB, ROOT_MAXHASH);
    const bool placed =
        (ktable == KTABLE_DYNAMIC || ktable == KTABLE_STABLE) && max_hash >= 1 && max_hash <= kKrdMaxHash;
    if (placed) ifl(IFLTAB, IFL_LOCKOFS) = (krd_lock_record(ktable, max_hash) - 1) * KRECB;
    const KrdRecovery found = krd_update_attach(IFLTAB, name_, placed);
    if (found == KrdRecovery::kRefused) {
        refuse(kOpenJournal);
        return false;
    }
    if (found == KrdRecovery::kApplied || found == KrdRecovery::kServed) ZRDPRM(IFLTAB, false);
    return true;
}

// An existing file: its root fits the file, and no other process holds it
// exclusively. False when it is refused.
bool Opening::accept_existing() {
    if (created_) return true;
    if (root(IFLTAB, ROOT_FSIZE) < 0) {
        file_report("Invalid file size", name_);
        refuse(kOpenReadOnlyNew);
        return false;
    }
    if (!krd_root_fits_file(IFLTAB)) {
        krd_damaged_report("(root section)", 14, " ", root(IFLTAB, ROOT_FSIZE));
        file_report("Existing file is not a KRD File", name_);
        refuse(kOpenNotKrd);
        return false;
    }
    const int32_t lock_record = krd_lock_record(root(IFLTAB, ROOT_KTABLE), root(IFLTAB, ROOT_MAXHASH));
    ifl(IFLTAB, IFL_LOCKOFS) = (lock_record - 1) * KRECB;
    if (ifl(IFLTAB, IFL_MEMORY) != 1 &&
        HLOCKC(handle_, kLockTest, krd_lock_offset(ifl(IFLTAB, IFL_LOCKOFS), kLockExclusive), kKrdLockWordBytes) != 0) {
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(4X,A)", "-----KRD---ZOPEN:  ERROR:  KRD file is currently exclusively locked");
            krd_msg("(4X,A,A)", "KRD file: ", name_);
        }
        refuse(kOpenExclusive);
        return false;
    }
    if (KRDSET.MLEVEL >= kLvError) {
        krd_msg("(4X,A,A)", "-----KRD---ZOPEN:  Existing File Opened,  File: ", name_);
        krd_msg("(23X,A,I5,A,A,A,A)", "Unit:", unit_, ";  KRD Versions - Software: ", version4(), ", File: ",
                root_text<KVERSC>(IFLTAB, ROOT_VERS).view());
    }
    if (KRDSET.MLEVEL >= kLvWarning) {
        if (ifl(IFLTAB, IFL_RDONLY) == 1) krd_msg("(23X,A)", "(Read Access Only)");
        if (KRDSET.size_given || KRDSET.size_class != 0 || KRDSET.stable_table)
            krd_msg("(4X,A)", "-----KRD--- Parameters Set for Existing File Ignored");
    }
    const int32_t last_word = root(IFLTAB, ROOT_FSIZE) - 1;
    ifl(IFLTAB, IFL_MXREC) = last_word >= 1 ? krd_record_of(last_word) : 0;
    return true;
}

// Exclusive access: the lock words taken for the whole open.
void Opening::lock_exclusive() {
    if (ifl(IFLTAB, IFL_KMULT) != kAccessExclusive) return;
    krd_open_exclusive_access(IFLTAB);
    if (KRDSET.MLEVEL >= kLvError) krd_msg("(23X,A)", "(Exclusive Access Only)");
}

// The table's last words: the file is accepted.
void Opening::finish() {
    ifl(IFLTAB, IFL_DPSWAP) =
        ifl(IFLTAB, IFL_SWAP) != 0 && ifl(IFLTAB, IFL_VERSION) >= kKrdDoubleSwapVersion ? 1 : 0;
    if (ifl(IFLTAB, IFL_DPSWAP) == 1 && KRDSET.MLEVEL >= kLvOpenTrace) krd_free("Double precision swap set on");
    ifl(IFLTAB, IFL_COMPR) = 0;
    end_one_shot_settings();
    ifl(IFLTAB, IFL_NEVERW) = root(IFLTAB, ROOT_FSIZE);
    ifl(IFLTAB, IFL_SOUND) = 1;
    ifl(IFLTAB, IFL_SEEN) = root(IFLTAB, ROOT_UPDATES);
    ifl(IFLTAB, IFL_CHANGED) = 0;
    exit_trace(status_);
}

}  // namespace

void ZOPEN(std::span<int32_t> IFLTAB, std::string_view name_given, int32_t& status) {
    if (KRDSET.MLEVEL >= kLvOpenTrace) {
        krd_blank();
        krd_msg("(2X,A)", "-----KRD---Debug:  Enter ZOPEN");
        krd_msg("(7X,A,A)", "File Name Provided: ", name_given);
    }
    krd_update_install(krd_recount);
    krd_init_once();
    // Every open starts in this machine's byte order.
    BKDATW.IBSWAP = 0;
    ifl(IFLTAB, IFL_SWAP) = 0;
    ifl(IFLTAB, IFL_STATUS) = 0;

    Opening open(IFLTAB, status);
    if (!open.name_file(name_given)) return;
    open.choose_unit();
    open.choose_access_mode();
    if (!open.open_file() || !open.read_or_create() || !open.attach_journal() || !open.accept_existing()) return;
    open.lock_exclusive();
    open.finish();
}

void ZCLOSE(std::span<int32_t> IFLTAB) {
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) return;
    const int32_t unit = ifl(IFLTAB, IFL_UNIT);
    if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A,I5)", "-----KRD---Debug:  Enter ZCLOSE;  Unit:", unit);

    for (int i = 0; i < kKrdBuffers; ++i) {
        const auto b = static_cast<std::size_t>(i);
        if (KRDBUF.handle[b] == ifl(IFLTAB, IFL_HANDLE) && KRDBUF.memory[b] == ifl(IFLTAB, IFL_MEMORY))
            KRDBUF.lock[b] = false;
    }
    krd_close_access(IFLTAB);
    if (ifl(IFLTAB, IFL_KMULT) >= kAccessNoLocks) ZRDPRM(IFLTAB, false);

    if (KRDSET.MLEVEL >= kLvError) {
        int32_t pointer = 0;
        FixedText<IFL_FNAME_C> name;
        std::array<char, 1> none{' '};
        ZINQIR(IFLTAB, "POIN", none, pointer);
        int32_t unused = 0;
        ZINQIR(IFLTAB, "NAME", name.span(), unused);
        const float words = static_cast<float>(root(IFLTAB, ROOT_FSIZE) - 1) * 1.007874f;
        const float kbytes = 4.0f * words / 1000.0f;
        const float inactive = words == 0.0f ? 0.0f : static_cast<float>(root(IFLTAB, ROOT_DEAD)) / words * 100.0f;
        krd_msg("(4X,A,I5,A,A)", "-----KRD---ZCLOSE Unit:", unit, ",   File: ", name.trimmed());
        krd_msg("(15X,A,F6.2)", "Pointer Utilization:", static_cast<float>(pointer) / 100.0f);
        krd_msg("(15X,A,I7)", "Number of Records:", root(IFLTAB, ROOT_NREC));
        krd_msg("(15X,A,F9.1,2X,A)", "File Size:", kbytes, "Kbytes");
        krd_msg("(15X,A,F5.1)", "Percent Inactive: ", inactive);
        krd_blank();
    }

    if (ifl(IFLTAB, IFL_MEMORY) != 1) {
        // A journal left beside the file goes with a clean close.
        krd_update_close(IFLTAB);
        int32_t closed = 0;
        krd_release_file_buffers(IFLTAB);
        HCLOSE(ifl(IFLTAB, IFL_HANDLE), closed);
    }
    auto cleared = ifl_words(IFLTAB, 1, IFL_CLEAR_LAST);
    std::fill(cleared.begin(), cleared.end(), 0);
    if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A)", "-----KRD---Debug:  Exit  ZCLOSE");
}
