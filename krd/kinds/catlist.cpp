/*
 * Turns a source of pathnames into the record lines of a catalog. ZCATFI walks the bins of a KRD
 * file's directory, and ZCATIN reads the lines of an existing catalog; both hand one pathname at a
 * time to ZSELCA, which applies the criteria in CATSEL, counts the record and writes its line to
 * CATCOM.unit. A complete listing of a KRD file needs the records' information blocks, which a
 * brief one reads only for certain criteria. ZCATIN can also have repeated series dropped through
 * a scratch file, whose record count is in CATSCR. An error from ZSELCA ends either walk.
 */
#include "krd/kinds/catlist.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/kinds/catfmt.h"
#include "krd/kinds/catread.h"
#include "krd/store/buffers.h"
#include "krd/store/datatypes.h"
#include "krd/store/ifltab.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/layout.h"
#include "krd/store/lookup.h"
#include "krd/store/pathname.h"
#include "krd/store/select.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/units.h"

namespace {

constexpr int kLastStart = KBINSZ - 2;  // last word where an entry may begin

// The scratch file of the catalog being made, from ZCATIN to its end.
struct CatalogScratch {
    int32_t records = 0;  // records written during the current catalog
};
CatalogScratch CATSCR;

// The record's texts as the information block holds them.
struct InfoTexts {
    FixedText<8> tag;
    FixedText<6> program;
    FixedText<7> date;
    FixedText<8> time;
    int32_t version = 0;
    int32_t count = 0;
    int32_t type = 0;
};

// What the information block of an entry in use gives the catalog.
enum class InfoRead {
    Listed,      // the block of the entry's record in use
    PassedOver,  // the block of a record not in use
    Damaged,     // no INFO block, or the block of another pathname
};

// Reads the information block at the address for the entry whose pathname
// is `stored` (npath characters in npw words).
InfoRead read_info(std::span<int32_t> IFLTAB, int32_t address, int32_t npw, std::span<const int32_t> stored,
                   int32_t n, FixedText<400>& path, int32_t& npath, InfoTexts& out) {
    std::array<int32_t, kInfoBufferWords> info{};
    const int32_t count = KINFFX + npw;
    // The block is a fixed part plus the pathname's npw words, so its size is known before it is
    // read. A size beyond the buffer is refused before ZGTREC can fill it.
    if (count > kInfoBufferWords || ZGTREC(IFLTAB, info, count, address, false) != 0) return InfoRead::Damaged;
    const auto word = [&info](int w) { return info[static_cast<std::size_t>(w - 1)]; };
    const auto words = [&info](int w) { return std::span<const int32_t>(info).subspan(static_cast<std::size_t>(w - 1)); };
    const int32_t status = word(INF_STATUS);
    npath = word(INF_NPATH);
    // The bin's pathname and the block's copy are one pathname.
    path = "";
    WRDTXT(stored, path.span(), npw);
    // The flag shows that the address leads to an information block; the length and characters tie
    // the block to this entry. Without both, a stray address would list another record's data.
    if (word(INF_FLAG) != KINFLG || npath != n || !krd_stored_path_equals(words(INF_PATH), npw, path.view(), n))
        return InfoRead::Damaged;
    // For PassedOver and Damaged `out` keeps the values of an earlier entry, so the caller must
    // not use them.
    if (!(status <= kStatInUse || status == kStatInUse + kStatLong)) return InfoRead::PassedOver;
    // The fields behind the pathname move with its length, which is why npw is added to their
    // offsets.
    out.version = word(npw + INF_VERSION);
    out.count = word(npw + INF_NLDATA);
    out.type = word(npw + INF_DTYPE);
    PCKTXT(words(npw + INF_PROG), 1, KPROGC, out.program.span(), 1);
    PCKTXT(words(npw + INF_DATE), 1, KDATEC, out.date.span(), 1);
    PCKTXT(words(npw + INF_TIME), 1, KTIMEC, out.time.span(), 1);
    PCKTXT(words(npw + INF_TAG), 1, KTAGC, out.tag.span(), 1);
    return InfoRead::Listed;
}

// A word of the directory that cannot be right: the library error, and the
// listing fails (the catalog is not made).
void damaged(std::span<int32_t> IFLTAB, int32_t value, bool& error) {
    ZFLERR(IFLTAB, kErrKtable, "ZCATFI", " ", value, " ", 0);
    error = true;
}

// The progress line of the scan, left open for the next one.
void scan_progress(int32_t percent, int32_t count) {
    const auto lines = fmt("(I3,A,I7,A)", percent, "% Complete;", count, " Records");
    unit_put(KRDSET.MUNIT, (lines.empty() ? std::string() : lines.front()) + "\r");
}

}  // namespace

// The tests run in order: substring, part positions, then the criteria of ZMATCA. A rejected
// record returns with `selected` false and takes no number. `count` comes back to the caller held
// to 9999. input_ref is printed only on brief lines of a catalog that has an input unit.
void ZSELCA(std::string_view path, int32_t NPATH, std::string_view tag, std::string_view program,
            std::string_view lwdate, std::string_view lwtime, std::string_view type_code,
            int32_t& data_type, int32_t version, int32_t& count, int32_t input_ref, bool selective,
            bool& selected, bool track_widths, bool& error) {
    const std::string_view text = krd_head(path, NPATH);
    if (KRDSET.MLEVEL >= kLvLookupTrace) {
        krd_msg("(7X,A,I5)", "-----KRD---Debug:  Enter ZSELCA,  NPATH:", NPATH);
        krd_msg("(T13,A,A)", "Path: ", text);
    }
    auto exit_trace = [] {
        if (KRDSET.MLEVEL >= kLvLookupTrace) krd_msg("(7X,A)", "-----KRD---Debug:  Exit ZSELCA");
    };
    error = false;
    selected = false;
    count = std::min(count, 9999);
    // A length of 0 switches the test off. The search covers the whole pathname, so a match may
    // run across a slash.
    if (CATSEL.substring_length > 0 &&
        text.find(krd_head(CATSEL.substring.view(), CATSEL.substring_length)) == std::string_view::npos) {
        exit_trace();
        return;
    }
    std::array<int32_t, 6> first{};
    std::array<int32_t, 6> last{};
    std::array<int32_t, 6> length{};
    // The part positions are worked out only when something below may need them, so track_widths
    // has an effect only when one of these three is set.
    if (selective || CATCOM.sort || KRDSET.catalog_via_scratch) {
        int status = 0;
        ZPPOSN(text, first, last, length, status);
        // Where a part's last position lies before its first, it is raised to the first. The
        // length is left alone, so it still tells an empty part.
        for (std::size_t k = 0; k < 6; ++k) last[k] = std::max(last[k], first[k]);
        if (track_widths) {
            // Taken before ZMATCA, so the widths also cover records that the criteria then reject.
            for (std::size_t k = 0; k < 6; ++k) CATCOM.widest_part[k] = std::max(CATCOM.widest_part[k], length[k]);
            CATCOM.widest_tag = std::max(CATCOM.widest_tag, static_cast<int32_t>(NBLAST(tag)));
        }
    }
    if (selective) {
        bool match = false;
        ZMATCA(text, first, last, length, lwdate, program, match);
        if (!match) {
            exit_trace();
            return;
        }
    }
    selected = true;
    // Counted before the scratch search and the write: a duplicate dropped below has still taken a
    // number and returns with `selected` true.
    ++CATCOM.reference;

    std::string line;
    if (CATCOM.complete) {
        line = catalog_complete_line(CATCOM.reference, tag, program, lwdate, lwtime, type_code, version,
                                     count, text);
    } else {
        if (KRDSET.catalog_via_scratch) {
            // A regular or irregular series listed already under another D
            // part is written once only.
            FixedText<64> epart(length[4] > 0 ? text.substr(static_cast<std::size_t>(first[4] - 1),
                                                           static_cast<std::size_t>(length[4]))
                                              : std::string_view{});
            int32_t minutes = 0;
            int32_t per_block = 0;
            int mode = 1;
            ZINTAB(minutes, epart.span(), per_block, mode);
            // With another mode the record skips the search and its line is written.
            if (mode == 0 || mode == 1) {
                const std::string record = catalog_scratch_record(text, NPATH);
                std::string stored(kCatalogScratchUsed, ' ');
                // The search starts at the first scratch record each time, so its cost grows with
                // the square of the number of series. A record that cannot be read counts as no
                // match.
                for (int32_t r = 1; r <= CATSCR.records; ++r) {
                    if (unit_read_direct(kCatalogScratchUnit, r, stored) == 0 && stored == record) {
                        exit_trace();
                        return;
                    }
                }
                // The count rises only after a successful write; after a failed one the next
                // series uses the same record number, and this line is still listed.
                if (unit_write_direct(kCatalogScratchUnit, CATSCR.records + 1, record) == 0) ++CATSCR.records;
            }
        }
        line = catalog_brief_line(CATCOM.input_unit != 0 ? input_ref : CATCOM.reference, tag, text);
    }
    // The map line is tried only once the catalog line is written. Either failure makes the
    // callers stop.
    if (unit_write(CATCOM.unit, line) != 0 || catalog_map_line(text) != 0) {
        krd_blank();
        krd_msg("(A)", " **** ZCATLG - Error During Catalog Write ****");
        krd_msg("(A)", " Unable to Create Catalog");
        krd_blank();
        error = true;
    }
    (void)data_type;
    exit_trace();
}

// Follows the directory bin by bin until as many entries in use have been met as the root counts.
// CATCOM.reference is not reset here, so numbering goes on from the value the caller left. After
// an error or an interrupt, lines already written stay on the unit.
void ZCATFI(std::span<int32_t> IFLTAB, bool complete, bool selective, bool track_widths, bool& error) {
    if (KRDSET.MLEVEL >= kLvRecordTrace)
        krd_msg("(5X,A,I5)", "-----KRD---Debug:  Enter ZCATFI;  Unit:", ifl(IFLTAB, IFL_UNIT));
    error = false;
    // Only ZCATIN opens the scratch unit; a flag left on would send ZSELCA to a unit that this
    // scan has not opened.
    KRDSET.catalog_via_scratch = false;
    // Cleared at the start, so only an interrupt raised during this scan stops it.
    KRDSET.catalog_interrupt = 0;
    krd_set_swap(IFLTAB);
    ZRDPRM(IFLTAB, false);
    const int32_t total = root(IFLTAB, ROOT_NREC);
    KRDSET.catalog_total = total;
    KRDSET.catalog_current = 0;
    int32_t live = 0;
    auto finish = [&] {
        if (KRDSET.catalog_status) {
            scan_progress(100, live);
            unit_write(KRDSET.MUNIT, "");
        }
        if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A)", "-----KRD---Debug:  Exit  ZCATFI");
    };

    const int32_t ktable = root(IFLTAB, ROOT_KTABLE);
    if (ktable != KTABLE_STABLE && ktable != KTABLE_DYNAMIC) {
        damaged(IFLTAB, ktable, error);
        return;
    }
    // The blocks of bins are walked with the file's own sizes.
    if (const int fault = krd_root_sizes_fault(IFLTAB); fault != 0) {
        damaged(IFLTAB, root(IFLTAB, fault), error);
        finish();
        return;
    }
    int32_t bin_address = root(IFLTAB, ROOT_BIN1);
    // The number of bins lying one after another from bin_address. A stable table begins with one
    // run of ROOT_MAXHASH bins, a dynamic one with a block of ROOT_BINBLK.
    int32_t left = root(IFLTAB, ktable == KTABLE_STABLE ? ROOT_MAXHASH : ROOT_BINBLK);
    if (KRDSET.catalog_status) unit_put(KRDSET.MUNIT, "\r\n  0% Complete,      0 Records\r");

    // Information wanted of a brief catalog only for the criteria.
    const bool info_for_criteria = selective && (CATSEL.lw_mode != kLwNone || CATSEL.program_test);
    // Held to KBINSZ so that a read fits `bin`. If the file's bins are smaller, the words past
    // them stay zero.
    const int32_t bin_size = root(IFLTAB, ROOT_BINSIZE) > 0 ? std::min(root(IFLTAB, ROOT_BINSIZE), KBINSZ) : KBINSZ;
    // Every bin lies inside the file: a chain longer than that loops.
    const int64_t max_bins = int64_t{std::max(root(IFLTAB, ROOT_FSIZE), 0)} / bin_size + 1;
    std::array<int32_t, KBINSZ> bin{};
    const auto word = [&bin](int w) { return bin[static_cast<std::size_t>(w - 1)]; };
    FixedText<400> path;
    FixedText<8> tag;
    InfoTexts info;
    for (int64_t bins = 0; total > 0; ++bins) {
        // With 10000 words and bins of 112, max_bins is 90: turns 0 to 90 may read a bin and turn
        // 91 reports damage. An address of zero or less is refused before ZGTREC is called.
        if (bins > max_bins || bin_address <= 0 || ZGTREC(IFLTAB, bin, bin_size, bin_address, false) != 0) {
            damaged(IFLTAB, bin_address, error);
            finish();
            return;
        }
        // A first word of zero or less ends the bin's entries.
        for (int position = 1; position <= kLastStart && word(position) > 0;) {
            const int32_t status = word(position);
            const int32_t n = word(position + BIN_NPATH);
            // Has to pass before n is used: the offsets below add the pathname's words to
            // position, and a wrong length would index outside the bin.
            if (!krd_entry_fits(position, n)) {
                damaged(IFLTAB, n, error);
                finish();
                return;
            }
            const int32_t npw = krd_words(n);
            // Entries with another status are stepped over and do not count towards total.
            if (status == kStatInUse || status == kStatInUse + kStatLong) {
                // A pathname that does not hash to its entry's code has a
                // damaged character.
                const auto stored = std::span<const int32_t>(bin).subspan(static_cast<std::size_t>(position + 1));
                if (krd_stored_path_hash(stored, n, root(IFLTAB, ROOT_MAXHASH)) != word(position + npw + BIN_HASH)) {
                    damaged(IFLTAB, n, error);
                    finish();
                    return;
                }
                ++live;
                // The entry at hand is not finished, hence live - 1: entry 10 of 200 gives 100 * 9
                // / 200 = 4, and 100 appears only from finish. The product is formed in 64 bits so
                // that a large count cannot overflow it.
                if (KRDSET.catalog_status && live % 10 == 0)
                    scan_progress(static_cast<int32_t>(int64_t{100} * (live - 1) / total), live);
                // An interrupt is not an error; the caller can tell it by catalog_interrupt, which
                // stays set.
                if (KRDSET.catalog_interrupt != 0) {
                    if (KRDSET.MLEVEL >= kLvReadLog) krd_msg("(A)", " ----- KRD --- ZCATFI:  Catalog interrupted.");
                    finish();
                    return;
                }
                KRDSET.catalog_current = live;
                int32_t npath = n;
                bool listed = true;
                FixedText<3> code;
                if (complete) {
                    const InfoRead got = read_info(IFLTAB, word(position + npw + BIN_INFADR), npw, stored, n, path,
                                                   npath, info);
                    if (got == InfoRead::Damaged) {
                        damaged(IFLTAB, word(position + npw + BIN_INFADR), error);
                        finish();
                        return;
                    }
                    listed = got == InfoRead::Listed;
                    code = krd_type_code(info.type);
                } else {
                    path = "";
                    WRDTXT(std::span<const int32_t>(bin).subspan(static_cast<std::size_t>(position + 1)),
                           path.span(), npw);
                    tag = "";
                    // The tag is also kept in the bin, which spares a brief catalog the read of an
                    // information block.
                    PCKTXT(std::span<const int32_t>(bin).subspan(static_cast<std::size_t>(position + npw + BIN_TAG - 1)),
                           1, KTAGC, tag.span(), 1);
                    krd_show_pseudo(path.span(), npath, word(position + npw + BIN_PSEUDO));
                    if (info_for_criteria) {
                        // Separate from `path`, which already holds the pathname to be listed and
                        // would be overwritten by read_info.
                        FixedText<400> text;
                        int32_t ntext = 0;
                        if (read_info(IFLTAB, word(position + npw + BIN_INFADR), npw, stored, n, text, ntext, info) !=
                            InfoRead::Listed) {
                            // In a brief catalog an unusable block is no error. The two texts are
                            // blanked because they may still hold an earlier entry's values, which
                            // the criteria would then test.
                            info.date = "";
                            info.program = "";
                        }
                    }
                    // Set after read_info, which fills info.tag too, so that the bin's tag is the
                    // one listed.
                    info.tag = tag.view();
                }
                if (listed) {
                    int32_t type = complete ? info.type : -1;
                    int32_t count = complete ? info.count : 0;
                    bool selected = false;
                    ZSELCA(path.view(), npath, info.tag.view(), info.program.view(), info.date.view(),
                           info.time.view(), code.view(), type, info.version, count, live, selective,
                           selected, track_widths, error);
                    if (error) {
                        finish();
                        return;
                    }
                }
                // Spares reading the remaining bins once the root's count is reached. Entries that
                // read_info passed over are part of this count.
                if (live >= total) {
                    finish();
                    return;
                }
            }
            position += KBINFX + npw;
        }
        // With left 3, bins of 112 words and a start at 1000, the bins at 1000, 1112 and 1224 are
        // read; left is then 0 and the link is followed.
        if (--left >= 1) {
            bin_address += bin_size;
        } else {
            // Read from the block's last bin while it is still in `bin`; a link of 0 ends the
            // chain.
            bin_address = word(BIN_NEXTBLK);
            if (bin_address == 0) break;
            left = root(IFLTAB, ROOT_BINBLK);
        }
    }
    finish();
}

// Asks ZRDPAT for records 1, 2, 3 and so on until it reports the end. CATCOM.unit and
// CATCOM.input_unit must be ready beforehand. No widths are tracked on this way.
void ZCATIN(bool selective, bool& error) {
    error = false;
    // A sorted catalog goes without the scratch file. When that file cannot be opened, repeated
    // series are listed and the catalog is still made.
    if (CATCOM.sort) KRDSET.catalog_via_scratch = false;
    // The scratch file has no name in the working folder: it never meets
    // another file there (the listing, another run's scratch file) and goes
    // however the run ends.
    if (KRDSET.catalog_via_scratch &&
        unit_open(kCatalogScratchUnit, "", UnitStatus::Scratch, UnitAccess::Direct, kCatalogScratchRecl) != 0)
        KRDSET.catalog_via_scratch = false;
    // Without this, ZSELCA would search for records of an earlier catalog's scratch file.
    CATSCR.records = 0;
    int32_t ref = 0;
    int32_t wanted = 0;
    CATCOM.reference = 0;
    unit_rewind(CATCOM.input_unit);
    // Room for the six parts and the seven slashes around them: widths adding up to 90 give 97,
    // and sums below 73 give 80.
    const auto length = static_cast<std::size_t>(std::clamp(CATCOM.part_width_sum + 7, 80, KMXPTH));
    FixedText<8> tag;
    FixedText<KMXPTH> path_text;
    const std::span<char> path = path_text.span().first(length);
    for (;;) {
        ++wanted;
        int32_t npath = 0;
        bool end = false;
        ZRDPAT(CATCOM.input_unit, ref, wanted, tag, path, npath, end);
        if (end) break;
        int32_t type = -1;
        // Set anew for each record because ZSELCA may change it.
        int32_t count = 0;
        bool selected = false;
        // Date and program belong to the line ZRDPAT has just read, so this call has to come
        // before the next read. Time and type are passed as blanks, version and count as 0.
        ZSELCA(std::string_view(path.data(), path.size()), npath, tag.view(), CATCOM.last_program.view(),
               CATCOM.last_date.view(), " ", "   ", type, 0, count, wanted, selective, selected, false, error);
        if (error) break;
        // Replaces ZSELCA's running count, so reference ends as the input's number of the last
        // selected record.
        if (selected) CATCOM.reference = ref;
    }
    // Reached after an error too, so the scratch unit does not stay open. Clearing the flag means
    // that the caller has to ask for suppression again for the next catalog.
    if (KRDSET.catalog_via_scratch) unit_close(kCatalogScratchUnit, true);
    KRDSET.catalog_via_scratch = false;
}
