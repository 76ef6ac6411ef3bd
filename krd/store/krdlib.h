// KRD library state: settings and messages (KRDSET), layout constants
// (KRDLAY), initialisation (ZINIT), settings (ZSET) and error recording
// (ZERLOG, ZFLERR).
//
// Messages go to the unit MUNIT of the unit table; each has a level threshold
// and is written only when MLEVEL is at or above it (the fatal reports of
// ZERLOG and ZFLERR always). Thresholds: 1 errors and open/close notices,
// 2 warnings, 3 record-write logs, 4 record-read logs (default), 5-9 series
// details, 10 open/lock/dump/physical traces, 11-12 close/lookup/directory
// traces, 14 buffered-transfer traces, 15 settings and inquiries.
//
// The contracts of the library's routines name what they touch beyond their
// arguments. "MUNIT" there is the message unit with its level test (a
// routine that only traces says so); "the file" is the KRD file the routine
// works on (its IFLTAB's, or its handle's); "the record buffers" are KRDBUF
// with the records kept below them (physio.h). A library error "(ZERLOG)"
// writes its report on MUNIT and stops the run through ABORT: this program
// never turns "ABOR" off. With "ABOR" off the run goes on and the error is
// the routine's status, as ZERLOG says. "An update of its own" is one ZMULTU
// lock and unlock with FLUSH (multiuser.h): the update lock is held
// meanwhile, the file shows an update under way before a record that
// readers may read changes, every changed buffer goes out at the end, the
// update count is raised when anything changed and, in multi-user access,
// the file is flushed and the lock released.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "krd/store/ifltab.h"
#include "support/fixtext.h"
#include "support/layout.h"

// Message levels: a message is written when MLEVEL is at or above its level.
enum KrdLevel : int32_t {
    kLvAlways = 0,          // reports that any non-negative level shows
    kLvError = 1,           // errors, open and close notices
    kLvWarning = 2,         // warnings, record not found
    kLvWriteLog = 3,        // record-write log lines, cautions
    kLvReadLog = 4,         // record-read log lines (the default level)
    kLvQuietWarning = 5,    // warnings of quiet reads (plan 2), short blocks
    kLvQuietNotice = 6,     // read logs of quiet reads, option notices
    kLvSeriesTrace = 7,     // series and paired-data traces
    kLvSeriesDetail = 8,    // series block details
    kLvBlockTrace = 9,      // block-by-block traces, cleaned pathname characters
    kLvOpenTrace = 10,      // open, lock, dump and physical-transfer traces
    kLvRecordTrace = 11,    // close, record-interface and directory traces
    kLvLookupTrace = 12,    // lookup and hashing traces
    kLvBufferTrace = 14,    // buffered-transfer traces
    kLvSettingsTrace = 15,  // settings, inquiries and root re-reads
};

// Library error codes.
enum KrdError : int32_t {
    kErrTable = 5,          // unusable IFLTAB; becomes kErrNotOpen or kErrVersion
    kErrDamaged = 11,       // a file pointer leads to the wrong data
    kErrRead = 30,
    kErrWrite = 40,
    kErrKey = 50,           // IFLTAB keys overwritten
    kErrUnfinished = 60,    // unfinished buffered write
    kErrNotOpen = 70,       // table not open; also a bad address
    kErrBadAddress = 70,
    kErrKtable = 100,       // bad hash-table kind
    kErrReadOnly = 130,     // too many writes to a read-only file
    kErrLock = 210,
    kErrVersion = 300,      // table of another library version
    kErrPathTooLong = 340,  // pathname too long for the file (status word only)
    kErrJournal = 350,      // the file's journal bars the read or the update (status word only)
};

// Settings and messages. Logical switches are bool (on = true).
struct KrdSettings {
    int32_t MUNIT = 6;                 // message unit
    int32_t MLEVEL = 4;                // message level
    bool first_call = true;            // on until the library is initialised
    FixedText<10> version{"6-VE"};     // file-format version written into new files
    FixedText<10> program{"Undefi"};   // calling program ("PROG"), first 6 stored per record
    FixedText<10> file_id;             // kKrdFileId, first word of every file
    FixedText<10> run_date;            // e.g. "02SEP12"
    FixedText<10> run_time;            // "HH:MM:SS"
    FixedText<400> last_path;          // pathname the lookup handled last
    int32_t first_error = 0;           // first error trapped (or last system error of a transfer)
    FixedText<132> first_error_text;
    FixedText<12> tag;                 // "TAG ": tag for the next record (one-shot)
    FixedText<12> fdate;               // "FDAT": creation date for the next new file
    bool fdate_given = false;
    FixedText<12> size_name;           // "SIZE"
    int32_t size_number = 0;
    bool size_given = false;
    int32_t size_class = 0;            // "HSIZ" (1-8, one-shot)
    bool stable_table = false;         // "TABL": hash table kind STABLE for the next open
    FixedText<24> zone_text;           // "ZONE" for the series writers
    int32_t zone = -1;
    FixedText<24> zone_read_text;      // time zone of the last series read
    int32_t zone_read = -1;
    bool buffered_write = false;       // an unfinished buffered write (never set here)

    // Per-write settings (mostly one-shot).
    int32_t data_type = 0;             // "TYPE"
    int32_t quality = 0;               // "QUAL", "FLAG"
    int32_t series_word = 0;
    int32_t pseudo = 0;                // "PSEU" number
    bool pseudo_listing = false;       // "PSEU" ON/OFF
    int32_t rename_mode = 0;
    int32_t precision = 0;             // "PREC"
    int32_t record_version = 1;        // "RVER"
    bool stamp_each_write = true;      // "UPRT"
    bool quality_protect = false;      // "QPRO"
    bool write_protect = false;        // "PROT" (one-shot)
    bool tolerance_on = false;         // "TOL"
    float tolerance = 0.0f;
    bool long_paths = true;            // "LONG"

    // Settings of the next open (one-shot).
    bool unit_given = false;           // "UNIT", "FILN"
    int32_t unit_next = 0;
    bool exclusive = false;            // "EXCL", "WLOC"
    bool read_only = false;            // "READ"
    bool multi_user = false;           // "MULT"
    bool handle_as_unit = false;       // "HAND"
    bool memory_files = false;         // "MEMO"
    int32_t memory_number = 0;

    bool abort_on_error = true;        // "ABOR": false traps errors
    bool short_log = false;            // "80CO"
    bool catalog_status = false;       // "CAST"
    bool catalog_map = false;          // "MAP "
    int32_t map_unit = 0;              // "MAPU"
    bool catalog_via_scratch = false;  // "TWCA"
    int32_t catalog_total = 0;         // "TOTA"
    int32_t catalog_current = 0;       // "CURR"
    int32_t catalog_interrupt = 0;     // "INTE"
    bool comp = false, sqst = false, ccda = false;  // stored, never read
    bool gb8 = true;                   // "8GB ", never read
    bool dcdb = false;                 // "DCDB", never read
    int32_t dcdb_number = 6;
    int32_t nerr = 0, maxe = 0;        // never read
};
extern KrdSettings KRDSET;

// Layout constants that can change during the run (the fixed ones are in
// ifltab.h) and the counters of opens.
struct KrdLayout {
    int32_t NCPW = 4;         // characters per word
    int32_t NCMW = 4;         // characters per machine word
    int32_t NCPW_NCMW = 1;    // their quotient
    int32_t max_path = KMXPTH;  // longest pathname accepted (80 with "LONG" off)
    int32_t max_part = KMXPRT;  // longest part accepted (32 with "LONG" off)
    int32_t unit_counter = 70;  // raised before use: the first file opened is unit 71
    int32_t open_counter = 0;   // raised before use: IFLTAB word 8
};
extern KrdLayout KRDLAY;

// The unit the library's messages fall back to when the console cannot be
// written at initialisation: a scratch unit of its own, never one the program
// uses.
constexpr int kKrdFallbackUnit = 249;

// Initialises the library's blocks (settings, layout, buffer control).
// Reads: BKDATW (characters per word), the clock. Writes: KRDLAY, KRDSET
// (pathname limits, file identifier, per-write settings, run date and time;
// MUNIT becomes kKrdFallbackUnit, opened as a scratch unit, when the console
// cannot be written), BKDATW.IBSWAP (0), the buffer control through the
// reset hook (krd_set_library_hooks: KRDBUF emptied without writing
// anything, every kept record dropped, no update running), a blank line on
// the console (its test, when MUNIT is the console at message level 1 or
// more); unusable characters per word: a report and a stop through ABORT.
void ZINIT();
// The first-call test of the library's entry points (ZSET, ZOPEN, ZINQIR,
// ZSETFI): initialises the library once.
// Reads and writes: KRDSET.first_call; the first call as ZINIT.
void krd_init_once();

// Changes one setting: only the first four characters of the keyword count,
// compared exactly; a refused value or an unknown keyword changes nothing and
// writes the illegal-flag message at level 2 or more.
// Writes: KRDSET (the setting), KRDLAY.max_path and max_part ("LONG"), MUNIT;
// the first call of the library as krd_init_once.
void ZSET(std::string_view keyword, std::string_view text, int32_t number);

// Records a library error: writes the code, the routine and the last pathname
// accessed; ends the run through ABORT unless "ABOR" is off. With errors
// trapped: remembers the first error, and (unless the code is 11) makes the
// file read-only with its status word set to the code. The file's update
// under way, if any, is not written (the failed-update hook).
// Reads: KRDSET (last_path, abort_on_error, first_error). Writes: the file's
// running update marked failed (the hook); MUNIT; with "ABOR" on: the held
// messages first (krd_release_messages), the records of updates that ended
// and wait to be written (the stop hook), a new file still under its
// temporary name removed (krd_track_unfinished_file), a stop through ABORT;
// with "ABOR" off: KRDSET.first_error and its text (the first error only),
// IFLTAB words IFL_RDONLY and IFL_STATUS (not for code 11, nor for a table
// of fewer than 35 words).
void ZERLOG(std::span<int32_t> IFLTAB, int32_t code, std::string_view routine,
            std::string_view message);

// The standard report of an unusable table (code 5: becomes 70 not open, or
// 300 another version when word 1 is 4 to 8), a damaged file (code 11) or a
// bad hash-table kind (code 100), then ZERLOG. Other codes go to ZERLOG as
// they are.
// Reads: IFLTAB word 1 (code 5). Writes: MUNIT, then as ZERLOG (a stop
// through ABORT).
void ZFLERR(std::span<int32_t> IFLTAB, int32_t code, std::string_view routine,
            std::string_view record, int32_t npath_given, std::string_view path_read,
            int32_t npath_read);

// The damaged-file report of ZFLERR (code 11) alone, without the error.
// Writes: MUNIT (at any message level).
void krd_damaged_report(std::string_view record, int32_t npath_given, std::string_view path_read,
                        int32_t npath_read);

// Messages of a read that may be made again (KrdReadAttempt): while held,
// the library's messages go to a memory unit of the library's own and reach
// MUNIT only when the read stands. A fatal library error writes them first.
// Reads and writes: KRDSET.MUNIT (the memory unit while holding, the unit
// held for put back at the end), the library's holding state and its memory
// unit; krd_release_messages writes the held lines on MUNIT. Holding that
// cannot open the memory unit does not begin: messages go straight to MUNIT.
void krd_hold_messages();     // begins holding (anything held before is dropped)
void krd_release_messages();  // writes what was held to MUNIT and ends holding
void krd_drop_messages();     // forgets what was held and ends holding

// The temporary name of a new file that the open is building: a fatal
// library error removes that file before the run stops. The open points this
// at its own text while it runs (an empty text: nothing to remove) and back
// at nothing (nullptr) when it returns.
// Writes: the library's holding state (the name ZERLOG removes).
// REQUIRES: temp_name outlives the tracking: it is pointed back at nullptr
// before the text goes.
void krd_track_unfinished_file(const std::string* temp_name);

// What the layers above this one do at the library's initialisation and at
// its errors. The update's owner (update.h), which lies above this layer,
// gives them at every open (ZOPEN), before the library is initialised; none
// is needed before a file is open (no buffer or update is in use then).
struct KrdLibraryHooks {
    void (*reset)() = nullptr;                            // ZINIT: buffers and updates as at the start
    void (*update_failed)(std::span<int32_t>) = nullptr;  // ZERLOG: the file's running update is not written
    void (*stop_writer)() = nullptr;                      // a fatal stop: the updates that ended are written
};
// Writes: KRDHLD (the hooks).
void krd_set_library_hooks(const KrdLibraryHooks& hooks);

// Message helpers: write to MUNIT, without a level test (the caller tests).
// Reads: KRDSET.MUNIT. Writes: that unit.
template <class... T>
void krd_msg(std::string_view layout, const T&... items) {
    write_fmt(KRDSET.MUNIT, layout, items...);
}
template <class... T>
void krd_free(const T&... items) {
    write_free(KRDSET.MUNIT, items...);
}
void krd_blank(int lines = 1);
// "T" or "F", for logical items of messages.
constexpr std::string_view krd_tf(bool flag) { return flag ? "T" : "F"; }
