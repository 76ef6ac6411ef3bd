/*
 * Moves records between the caller's arrays and the file. A lookup through ZCHECK leaves the
 * record's INFO block in a shared buffer, and the four parts are then transferred by the addresses
 * and lengths held there, so the buffer must still belong to the right record when the parts are
 * moved. A write runs inside an update: checks, lookup, directory, the parts, then the log line
 * once the update has ended without error. Reads run inside krd_read_one_version, which may repeat
 * an attempt, so their bodies are written to be run again from the start. Reading in pieces keeps
 * its place in words of IFLTAB between calls, and a whole read resets that place. File options are
 * changed here too, two of them with an update of their own.
 */
#include "krd/store/recio.h"

#include <algorithm>
#include <array>

#include "krd/store/buffers.h"
#include "krd/store/intervals.h"
#include "krd/store/krdlib.h"
#include "krd/store/lookup.h"
#include "krd/store/readversion.h"
#include "krd/store/recwrite.h"
#include "krd/store/update.h"
#include "krd/store/wdump.h"
#include "support/fixtext.h"
#include "support/packed.h"
#include "support/units.h"

namespace {

using PathText = FixedText<400>;

// Words of the INFO buffer a damaged-record report shows.
constexpr int32_t kInfoDumpWords = 30;

// The text up to its last non-blank character.

void pathname_line(std::string_view path) { krd_msg("(A,A)", " Pathname: ", trimmed(path)); }

// Word NPW + k of the INFO buffer, NPW from the block's own NPATH word.
int32_t info_npw() { return krd_words(std::clamp(krd_info_word(INF_NPATH), 1, KMXPTH)); }
// The words after the pathname move with its length, so k counts from the end of the pathname
// words. The clamp in info_npw keeps a damaged length from pointing far outside the buffer.
int32_t info_word(int k) { return krd_info_word(info_npw() + k); }

// Room of an array: the caller's count held to the array's size, never below 0.
int32_t room_of(std::span<int32_t> array, int32_t room) {
    // The comparison is made in 64 bits because an array size may not fit the 32-bit count. With
    // an array of 100 words, a room of 500 gives 100 and a room of -3 gives 0.
    return static_cast<int32_t>(std::clamp<int64_t>(room, 0, static_cast<int64_t>(array.size())));
}

// The pathname as a lookup of it would use it: control characters "?", lower
// case upper case, a pseudo-regular "~" E part turned into its block name.
int32_t lookup_form(std::string_view given, PathText& out) {
    // The length returned belongs to the text in out and can differ from that of the given text,
    // because ZIRBLK may replace the E part by a name of another length.
    out = trimmed(given);
    const int32_t n = std::min<int32_t>(NBLAST(given), KMXPTH);
    for (int32_t i = 1; i <= n; ++i) {
        char& c = out.at(static_cast<std::size_t>(i));
        if (static_cast<unsigned char>(c) < ' ') c = '?';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The search stops at character n, so a "/~" beyond the longest pathname is not seen. Found in
    // the first five characters it is taken as ordinary text.
    const std::size_t tilde = out.view().substr(0, static_cast<std::size_t>(n)).find("/~");
    if (tilde == std::string_view::npos || tilde < 5) return n;
    PathText converted;
    int32_t minutes = 0;
    int status = 0;
    ZIRBLK(krd_head(out.view(), n), converted.span(), minutes, 1, status);
    // A "~" part that ZIRBLK cannot convert is no error here: out still holds the upper-case text
    // and is used as it stands.
    if (status != 0) return n;
    out = converted.view();
    return NBLAST(out.view());
}

// True when the lookup's INFO buffer holds the INFO block of this pathname.
bool info_buffer_holds(std::string_view given) {
    // Guards the continuing of a piece read: another lookup in between replaces the INFO block,
    // and the saved addresses may then no longer go with the buffer. The comparison uses the
    // lookup form because that is how the pathname stands in the block.
    PathText form;
    const int32_t n = lookup_form(given, form);
    // The flag and the length are tested before the text, so the word comparison runs only on a
    // block with the INFO mark and a length of at least 1.
    if (krd_info_word(INF_FLAG) != KINFLG || krd_info_word(INF_NPATH) != n || n < 1) return false;
    const auto words = std::span<const int32_t>(KRDWRK.info).subspan(INF_PATH - 1);
    return krd_stored_path_equals(words, krd_words(n), form.view(), n);
}

// The read log line of ZRDBUF.
void read_log(std::span<int32_t> IFLTAB, std::string_view path, int32_t version) {
    if (KRDSET.short_log) krd_msg("(A,A)", " --ZREAD:  ", path);
    else krd_msg("(A,I5,A,I5,A,2X,A)", " -----KRD--- ZREAD Unit", ifl(IFLTAB, IFL_UNIT), "; Vers.", version, ":", path);
}

// Reads `count` words of a part from `address` into the array; nothing for a
// count of 0 or less.
void read_part(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t count, int32_t address) {
    if (count > 0) ZGTREC(IFLTAB, array, count, address, false);
}

// Writes a part of a record; 0, or the transfer's status.
int32_t write_part(std::span<int32_t> IFLTAB, std::span<int32_t> array, int32_t count, int32_t address) {
    // A part of no words counts as written, which lets the caller chain the four parts without
    // testing for empty headers.
    return count > 0 ? ZPTREC(IFLTAB, array, count, address, false) : 0;
}


// Prints and changes nothing: the caller must still return the status itself.
void unable_to_store(int32_t status, std::string_view path) {
    if (KRDSET.MLEVEL < kLvError) return;
    krd_msg("(A,A,I5)", " -----KRD---ZWRITE:  ERROR;  Unable to store data,", "  status:", status);
    pathname_line(path);
}

void zwritx_entry_trace(std::span<int32_t> IFLTAB, std::string_view path, int32_t NIHEAD, int32_t NCHEAD,
                        int32_t NUHEAD, int32_t NDATA, int32_t type, int32_t IPLAN) {
    krd_blank();
    krd_msg("(7X,A,I5)", "-----KRD---Debug: Enter ZWRITX,  Unit:", ifl(IFLTAB, IFL_UNIT));
    krd_msg("(11X,A,I5,A,I5,A,I5)", "NIHEAD:", NIHEAD, "  NCHEAD:", NCHEAD, "  NUHEAD:", NUHEAD);
    krd_msg("(11X,A,I6,A,I4,A,I3,A,I9)", "NDATA:", NDATA, "  TYPE:", type, "  PLAN =", IPLAN, "  File Size:",
            root(IFLTAB, ROOT_FSIZE));
    krd_msg("(11X,A,A)", "Pathname: ", path);
}

void reader_entry_trace(std::span<int32_t> IFLTAB, std::string_view routine, std::string_view path) {
    krd_msg("(5X,A,A)", "-----KRD---Debug: Enter ", routine);
    krd_msg("(9X,A,I5,A,A)", "UNIT =", ifl(IFLTAB, IFL_UNIT), "  PATH: ", path);
}

// The body of ZWRITX between its checks and the end of the update. Returns
// the status, and the version of the record written.
int32_t write_record(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, std::span<int32_t> IHEAD,
                     int32_t NIHEAD, std::span<int32_t> CHEAD, int32_t NCHEAD, std::span<int32_t> UHEAD,
                     int32_t NUHEAD, std::span<int32_t> DATA, int32_t NDATA, int32_t type, int32_t IPLAN,
                     bool& found, int32_t& version) {
    // A file can become read-only between the checks and the lock (a trapped
    // lock error, or another option): nothing may then be reported as written.
    if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        // A trapped error, such as a failed lock, is reported in place of the plain read-only
        // status, so the caller learns the cause.
        if (ifl(IFLTAB, IFL_STATUS) != 0) {
            unable_to_store(ifl(IFLTAB, IFL_STATUS), path);
            return ifl(IFLTAB, IFL_STATUS);
        }
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A)", " -----KRD---ZWRITE:  ERROR;  File has Read Access Only");
            pathname_line(path);
        }
        return kWriteReadOnly;
    }

    if (KRDSET.MLEVEL >= kLvBufferTrace) krd_msg("(1X,A)", "-ZWRITX:  Check PATH");
    // ZCHECK is given a writable copy and its own length. The later calls use work and npath,
    // while messages go on naming the pathname as the caller gave it.
    PathText work(krd_head(path, NPATH));
    int32_t npath = NPATH;
    int32_t stored_nuhead = 0;
    int32_t stored_ndata = 0;
    ZCHECK(IFLTAB, work.span(), npath, stored_nuhead, stored_ndata, found);
    // Tested before found is used: after a failed lookup, "not found" would not prove that the
    // record is absent, and a second copy could be written.
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        unable_to_store(ifl(IFLTAB, IFL_STATUS), path);
        return ifl(IFLTAB, IFL_STATUS);
    }

    const auto exists_message = [&]() {
        if (KRDSET.MLEVEL < kLvWarning) return;
        krd_msg("(A)", " -----KRD---ZWRITE;  Record Already Exists");
        krd_msg("(A)", " IPLAN set to write for new records only (no data written)");
        pathname_line(path);
    };
    // The plan is settled before the directory writers run, so a refusal here returns with neither
    // directory nor parts written by this routine.
    if (IPLAN == kPlanNewOnly && found) {
        exists_message();
        return kWriteExists;
    }
    if (IPLAN == kPlanOldOnly && !found) {
        if (KRDSET.MLEVEL >= kLvWarning) {
            krd_msg("(A)", " -----KRD---ZWRITE;  Record Does Not Exist");
            krd_msg("(A,A)", " IPLAN", " set to write for existing records only (no data written)");
            pathname_line(path);
        }
        return kWriteNoRecord;
    }
    // The protection stops overwriting only. A new record is still written, and a protected one
    // gives the same status as plan 1.
    if (found && KRDSET.write_protect) {
        exists_message();
        return kWriteExists;
    }

    // The sign asks for the stored header to be kept. With no stored header to keep, -20 simply
    // writes 20 words from UHEAD.
    int32_t nuhead = NUHEAD < 0 ? -NUHEAD : NUHEAD;
    if (found && NUHEAD < 0 && stored_nuhead > 0) {
        // Keep the stored user header: read it into the caller's array and
        // write it back unchanged.
        nuhead = std::min(nuhead, stored_nuhead);
        // The count has just been held to the stored length: -50 with 30 words stored keeps 30,
        // and -10 keeps the first 10, so the rewritten record then has a user header of 10 words.
        // ZRDINF is needed for the block that holds the header's address.
        int32_t nu = 0;
        int32_t nd = 0;
        int32_t status = 0;
        ZRDINF(IFLTAB, work.view(), nu, nd, status);
        // Status 3 is let through, since the INFO block is in the buffer then as well. A -1
        // without a trapped error becomes the damaged-file code, because ZCHECK found this record
        // a moment ago.
        if (status == -1) {
            const int32_t code = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrDamaged;
            unable_to_store(code, path);
            return code;
        }
        // Must come before ZOWRIT: the stored words have to be in the caller's array before the
        // record's directory and parts are written again.
        read_part(IFLTAB, UHEAD, nuhead, info_word(INF_UHADR));
    }

    // The directory writers take no type argument; they get it through this setting, which
    // therefore has to be set before either is called.
    KRDSET.data_type = type;
    if (found) ZOWRIT(IFLTAB, work.view(), npath, NIHEAD, NCHEAD, nuhead, NDATA);
    else ZNWRIT(IFLTAB, work.view(), npath, NIHEAD, NCHEAD, nuhead, NDATA);
    // The directory writers reset the setting unless they failed early.
    KRDSET.data_type = 0;
    // The parts go out only after the directory is in order, since their addresses come from the
    // INFO block it leaves in the buffer.
    if (ifl(IFLTAB, IFL_STATUS) != 0) {
        unable_to_store(ifl(IFLTAB, IFL_STATUS), path);
        return ifl(IFLTAB, IFL_STATUS);
    }

    const int32_t npw = krd_words(npath);
    // Uses the length from the lookup, where info_word takes the length from the block itself.
    const auto word = [npw](int k) { return krd_info_word(npw + k); };
    if (KRDSET.MLEVEL >= kLvBufferTrace) krd_msg("(1X,A)", "-ZWRITX:  Store header arrays");
    // The first transfer that fails stops the ones after it, and its code is kept in transfer for
    // the choice of status below.
    int32_t transfer = write_part(IFLTAB, IHEAD, NIHEAD, word(INF_IHADR));
    if (transfer == 0) transfer = write_part(IFLTAB, CHEAD, NCHEAD, word(INF_CHADR));
    if (transfer == 0) transfer = write_part(IFLTAB, UHEAD, nuhead, word(INF_UHADR));
    if (KRDSET.MLEVEL >= kLvBufferTrace) krd_msg("(1X,A)", "-ZWRITX:  Store data");
    if (transfer == 0) transfer = write_part(IFLTAB, DATA, NDATA, word(INF_DATADR));
    if (transfer != 0) {
        // The file's own status word comes first, then a refused write as -12, then the bare
        // transfer code. The result is not 0, so a failed transfer cannot pass as a write.
        const int32_t code = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS)
                             : transfer == kKrdRefused ? kWriteReadOnly
                                                       : transfer;
        unable_to_store(code, path);
        return code;
    }

    // Taken from the INFO block after the directory writers have run, so it is the version of the
    // record just written.
    version = word(INF_VERSION);
    return 0;
}

}  // namespace

// Refuses bad calls first, then leaves the work to write_record inside an update. The status is
// final only after the update has ended, as the last buffers may fail there.
void ZWRITX(std::span<int32_t> IFLTAB, std::string_view path, int32_t NPATH, std::span<int32_t> IHEAD,
            int32_t NIHEAD, std::span<int32_t> CHEAD, int32_t NCHEAD, std::span<int32_t> UHEAD, int32_t NUHEAD,
            std::span<int32_t> DATA, int32_t NDATA, int32_t type, int32_t IPLAN, int32_t& ISTAT, bool& found) {
    ISTAT = 0;
    found = false;
    // The text is cut before NPATH is checked, because traces and error messages need it. A
    // negative length is taken as 0.
    const std::string_view shown = krd_head(path, std::max(NPATH, 0));
    if (KRDSET.MLEVEL >= kLvLookupTrace) zwritx_entry_trace(IFLTAB, shown, NIHEAD, NCHEAD, NUHEAD, NDATA, type, IPLAN);

    // Both ways out must call this. Left set, the protection or the pseudo-interval would also
    // apply to the next write, whatever its record.
    const auto reset_one_shot = [] {
        KRDSET.write_protect = false;
        KRDSET.pseudo = 0;
    };
    // A table that is not open has no file to write, nor an update to end.
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZWRITX", " ", 0, " ", 0);
        ISTAT = ifl(IFLTAB, IFL_STATUS) != 0 ? ifl(IFLTAB, IFL_STATUS) : kErrNotOpen;
        reset_one_shot();
        return;
    }

    // Emptiness is tested before front() is called, which is not defined on empty text. The first
    // character is compared by its code: a blank is refused, while "/" and a letter pass.
    if (NPATH < 4 || NPATH > KRDLAY.max_path || path.empty() || static_cast<unsigned char>(path.front()) < '/') {
        ISTAT = kWriteBadPath;
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A)", " -----KRD---ZWRITE:  ERROR;  Invalid Pathname");
            pathname_line(shown);
        }
    } else if (NDATA <= 0) {
        ISTAT = kWriteBadCount;
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A,I8)", " -----KRD---ZWRITE:  ERROR;  Invalid Number of Data:", NDATA);
            pathname_line(shown);
        }
    } else if (ifl(IFLTAB, IFL_RDONLY) == 1) {
        // An early refusal that spares the update. write_record tests the word again, as it can
        // change when the lock is taken.
        ISTAT = kWriteReadOnly;
        if (KRDSET.MLEVEL >= kLvError) {
            krd_msg("(A)", " -----KRD---ZWRITE:  ERROR;  File has Read Access Only");
            pathname_line(shown);
        }
    }

    int32_t version = 0;
    // A stop signal waits for the update's end and for the record's line.
    KrdUpdate update(IFLTAB, {.later = true});
    // The update was made with "later", so it starts here and not at its declaration: a call
    // refused by the checks does not begin one.
    if (ISTAT == 0) {
        update.begin();
        ISTAT = write_record(IFLTAB, shown, NPATH, IHEAD, NIHEAD, CHEAD, NCHEAD, UHEAD, NUHEAD, DATA, NDATA, type,
                             IPLAN, found, version);
    }
    // Must come before the status is looked at and the log line is written.
    update.end();
    // Writing the buffers out at the end of the update can still fail.
    if (ISTAT == 0 && ifl(IFLTAB, IFL_STATUS) != 0) {
        ISTAT = ifl(IFLTAB, IFL_STATUS);
        unable_to_store(ISTAT, shown);
    }
    // The record is named as written once its words are in the file's hands.
    if (ISTAT == 0) krd_write_log_line(IFLTAB, shown, version);

    if (KRDSET.MLEVEL >= kLvLookupTrace) {
        krd_msg("(7X,A)", "-----KRD---Debug: EXIT ZWRITX");
        krd_msg("(11X,A,A,A,I9)", "FOUND ", krd_tf(found), "  FILE SIZE =", root(IFLTAB, ROOT_FSIZE));
    }
    reset_one_shot();
}

void krd_write_log_line(std::span<int32_t> IFLTAB, std::string_view path, int32_t version) {
    // The level is tested first, so a line that would not be shown is not handed over. A true
    // answer means the whole store has taken the line, and printing it here would show it twice.
    if (KRDSET.MLEVEL < kLvWriteLog || krd_whole_update_line(IFLTAB, path, version)) return;
    if (KRDSET.short_log) krd_msg("(A,A)", " --ZWRITE: ", path);
    else krd_msg("(A,I4,A,I5,A,2X,A)", " -----KRD---ZWRITE Unit", ifl(IFLTAB, IFL_UNIT), "; Vers.", version, ":", path);
}

void krd_update_dropped(std::span<int32_t> IFLTAB) {
    // With a length of 0 no pathname counts as the one last looked up, so addresses found during
    // the dropped update are not used again.
    ifl(IFLTAB, IFL_NPATH) = 0;
    ZRDPRM(IFLTAB, false);
}

void ZRDINF(std::span<int32_t> IFLTAB, std::string_view path, int32_t& NUHEAD, int32_t& NDATA, int32_t& ISTAT) {
    NUHEAD = 0;
    NDATA = 0;
    // Failure is the starting value, so the early returns report -1 without setting it. It becomes
    // 0 only after the INFO block has passed its tests.
    ISTAT = -1;
    if (KRDSET.MLEVEL >= kLvRecordTrace) reader_entry_trace(IFLTAB, "ZRDINF", trimmed(path));
    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        ZFLERR(IFLTAB, kErrTable, "ZRDINF", " ", 0, " ", 0);
        return;
    }

    PathText work(trimmed(path));
    int32_t npath = NBLAST(path);
    bool found = false;
    ZCHECK(IFLTAB, work.span(), npath, NUHEAD, NDATA, found);
    const auto exit_trace = [&] {
        if (KRDSET.MLEVEL >= kLvRecordTrace) krd_msg("(5X,A,I3)", "-----KRD--Debug: EXIT ZRDINF;  Status:", ISTAT);
    };
    // Also taken when the lookup failed with an error. Callers that must tell this from an absent
    // record look at the file's status word.
    if (!found) {
        NUHEAD = 0;
        NDATA = 0;
        exit_trace();
        return;
    }

    // The INFO block must lie inside the file and belong to the pathname,
    // and the parts it locates must follow it, in order, inside the file
    // (the record's space, as a write finds it). The file size
    // compared with may be stale: another process may have moved the record
    // to the end of the file. Only a block or part still beyond the file
    // after the root is read again is damage.
    const std::string_view used = krd_lookup_path();
    const int32_t npw = krd_words(npath);
    const int32_t address = ifl(IFLTAB, IFL_INFADR);
    // Cleared so that a read that fails or is skipped leaves no words of the record before.
    // Otherwise the report below, or a later test of the buffer, could take the old block for this
    // one.
    std::fill(KRDWRK.info.begin(), KRDWRK.info.end(), 0);
    // Inside an update the root copy must not be read again, since it may hold changes not yet in
    // the file. Starting with true rules the reread out.
    bool reread = krd_update_running(IFLTAB);
    // Runs the test, and if it fails reads the root again and repeats it. The flag is shared by
    // both uses below, so one call of ZRDINF rereads the root at most once.
    const auto inside_file = [&](const auto& fits) {
        if (fits()) return true;
        if (!reread) {
            reread = true;
            if (ZRDPRM(IFLTAB, false) != 0) return false;
        }
        return fits();
    };
    // The block's last word must lie below the file size: 40 words at address 1000 end at 1039, so
    // a size of 1040 passes and 1039 does not. The sum is made in 64 bits, as a damaged address
    // could overflow 32. The && keeps ZGTREC from running on a bad address.
    const bool read =
        inside_file([&] { return address >= 1 && int64_t{address} + npw + KINFFX - 1 < root(IFLTAB, ROOT_FSIZE); }) &&
        ZGTREC(IFLTAB, KRDWRK.info, npw + KINFFX, address, false) == 0;
    const int32_t npath_read = krd_info_word(INF_NPATH);
    const std::span<const int32_t> path_read = std::span<const int32_t>(KRDWRK.info).subspan(INF_PATH - 1);
    // The order matters: the part addresses are followed only once the block is known to carry the
    // right pathname. The comparison is with the lookup's form of it, not the caller's text, which
    // may be in lower case.
    const bool sound = read && npath_read == npath && krd_stored_path_equals(path_read, npw, used, npath) &&
                       inside_file([&] {
                           // A negative end is damage. An end equal to the file size is still
                           // accepted, unlike the last word of the block above.
                           const int64_t end = krd_info_space_end(KRDWRK.info, address, npw);
                           return end >= 0 && end <= root(IFLTAB, ROOT_FSIZE);
                       });
    if (!sound) {
        // The stored pathname is converted only when the block was read. The error then names both
        // the pathname looked for and the one found, with their lengths.
        FixedText<kBinPathMax> text_read;
        if (read) WRDTXT(path_read, text_read.span(), npw);
        if (KRDSET.abort_on_error) ZWDUMP(KRDSET.MUNIT, KRDWRK.info, 1, kInfoDumpWords);
        ZFLERR(IFLTAB, kErrDamaged, "ZRDINF", used, npath, text_read.view(), npath_read);
        ISTAT = -1;
        return;
    }

    ISTAT = 0;
    // The byte order is set before PCKGET because the version is packed text. Its third character
    // decides: "D" leaves status 0, "E" or later gives 3. The INFO block stays in the buffer
    // either way.
    if (krd_info_word(npw + 4) != 0) {
        // Records so marked are not usable by files of version "..E." on.
        krd_set_swap(IFLTAB);
        int third = 0;
        PCKGET(ifl_words(IFLTAB, ifl_root_word(ROOT_VERS), 1), 3, third);
        if (third >= 'E') ISTAT = 3;
    }
    exit_trace();
}

namespace {

// ZRDBUF's work, made once per attempt of the read.
void read_pieces(std::span<int32_t> IFLTAB, std::string_view path, std::span<int32_t> UHEAD, int32_t KUHEAD,
                 int32_t& NUHEAD, std::span<int32_t> DATA, int32_t KDATA, int32_t& NDATA, bool& end, int32_t IPLAN,
                 bool& found) {
    // Either starts a record or goes on with one. A start looks it up, delivers the first words
    // and saves the next and last address of both parts; a later call needs only those addresses
    // and no lookup.
    const std::string_view given = trimmed(path);
    const int32_t npath = static_cast<int32_t>(given.size());
    if (KRDSET.MLEVEL >= kLvRecordTrace) reader_entry_trace(IFLTAB, "ZRDBUF", given);
    NUHEAD = 0;
    NDATA = 0;
    end = false;
    found = false;
    const int32_t uroom = room_of(UHEAD, KUHEAD);
    const int32_t droom = room_of(DATA, KDATA);
    // Just the first 160 characters fit the saved state. Two pathnames of 200 characters that
    // differ at the 180th agree in the saved length and text, and are told apart by
    // info_buffer_holds, which compares them whole.
    const int32_t kept = std::min(npath, kRdbufPathChars);
    const auto state = [&](int w) -> int32_t& { return ifl(IFLTAB, w); };
    const auto state_path = [&] { return ifl_words(IFLTAB, IFL_RDBUF_PATH, kRdbufPathChars / 4); };
    const auto exit_trace = [&] {
        if (KRDSET.MLEVEL < kLvRecordTrace) return;
        krd_msg("(5X,A)", "-----KRD--Debug: EXIT ZRDBUF");
        krd_msg("(13X,A,A)", "FOUND = ", krd_tf(found));
    };

    // The test for npath above 0 is needed because a saved 0 means no reading is under way, and a
    // blank pathname would match it.
    bool same = npath > 0 && state(IFL_RDBUF_NPATH) == npath;
    if (same) {
        // The saved pathname is packed text, so the file's byte order has to be set before it is
        // compared.
        krd_set_swap(IFLTAB);
        same = krd_stored_path_equals(state_path(), krd_words(kept), given, kept) && info_buffer_holds(given);
    }

    if (!same) {
        if (KRDSET.MLEVEL >= kLvOpenTrace) krd_msg("(1X,A)", "--ZRDBUF:  New Record");
        int32_t stored_nuhead = 0;
        int32_t stored_ndata = 0;
        int32_t status = 0;
        ZRDINF(IFLTAB, given, stored_nuhead, stored_ndata, status);
        // An error is tested ahead of the lookup status, so a failed file is not reported as a
        // missing record.
        if (ifl(IFLTAB, IFL_STATUS) != 0) {
            end = true;
            exit_trace();
            return;
        }
        // Status 3 ends here as well: such a record is treated as not found.
        if (status != 0) {
            // Nothing to deliver: the reading ends here.
            end = true;
            if (KRDSET.MLEVEL >= (IPLAN == kPlanQuiet ? kLvQuietWarning : kLvWarning)) {
                krd_msg("(A,A,I5)", " -----KRD--- ZREAD:  Cannot Find Record Specified;", "  Unit:",
                        ifl(IFLTAB, IFL_UNIT));
                pathname_line(given);
            }
            exit_trace();
            return;
        }
        found = true;
        const int32_t U = info_word(INF_UHADR);
        const int32_t D = info_word(INF_DATADR);
        // The counts from the bin entry are replaced by those of the INFO block, so that lengths
        // and addresses come from the same place.
        stored_nuhead = info_word(INF_NUHEAD);
        stored_ndata = info_word(INF_NDATA);
        NUHEAD = std::min(uroom, std::max(stored_nuhead, 0));
        NDATA = std::min(droom, std::max(stored_ndata, 0));
        const int32_t version = info_word(INF_VERSION);
        state(IFL_RDBUF_NPATH) = npath;
        krd_set_swap(IFLTAB);
        // Saved as the caller gave it, not in lookup form, since the next call compares its own
        // text with these words.
        TXTWRD(krd_head(given, kept), state_path(), krd_words(kept));
        read_part(IFLTAB, UHEAD, NUHEAD, U);
        read_part(IFLTAB, DATA, NDATA, D);
        // With a part of 30 words at 1001 and room for 20, next becomes 1021 and last 1030. An
        // empty part gets last = next - 1, which counts as exhausted from the start.
        state(IFL_RDBUF_UNEXT) = U + NUHEAD;
        state(IFL_RDBUF_ULAST) = U + stored_nuhead - 1;
        state(IFL_RDBUF_DNEXT) = D + NDATA;
        state(IFL_RDBUF_DLAST) = D + stored_ndata - 1;
        if (KRDSET.MLEVEL >= (IPLAN == kPlanQuiet ? kLvQuietNotice : kLvReadLog)) read_log(IFLTAB, given, version);
    } else {
        if (KRDSET.MLEVEL >= kLvOpenTrace) krd_msg("(1X,A)", "--ZRDBUF:  Second Read");
        found = true;
        const auto next_piece = [&](std::span<int32_t> array, int32_t room, int next_word, int last_word) {
            // Going on with that example, 1030 - 1021 + 1 leaves 10 words; after them next is 1031
            // and the following call gets 0. The lower limit of 0 covers a last address that lies
            // before next.
            const int32_t left = std::max(state(last_word) - state(next_word) + 1, 0);
            const int32_t n = std::min(room, left);
            read_part(IFLTAB, array, n, state(next_word));
            state(next_word) += n;
            return n;
        };
        NUHEAD = next_piece(UHEAD, uroom, IFL_RDBUF_UNEXT, IFL_RDBUF_ULAST);
        NDATA = next_piece(DATA, droom, IFL_RDBUF_DNEXT, IFL_RDBUF_DLAST);
    }

    // Both parts must be used up: a caller that gives no room for the user header does not reach
    // the end while header words are left.
    end = state(IFL_RDBUF_ULAST) < state(IFL_RDBUF_UNEXT) && state(IFL_RDBUF_DLAST) < state(IFL_RDBUF_DNEXT);
    if (end) state(IFL_RDBUF_NPATH) = 0;
    exit_trace();
}

// ZREADX's work, made once per attempt of the read.
void read_record_parts(std::span<int32_t> IFLTAB, std::string_view path, std::span<int32_t> IHEAD, int32_t KIHEAD,
                       int32_t& NIHEAD, std::span<int32_t> CHEAD, int32_t KCHEAD, int32_t& NCHEAD,
                       std::span<int32_t> UHEAD, int32_t KUHEAD, int32_t& NUHEAD, std::span<int32_t> DATA,
                       int32_t KDATA, int32_t& NDATA, int32_t IPLAN, bool& found) {
    if (KRDSET.MLEVEL >= kLvRecordTrace) {
        reader_entry_trace(IFLTAB, "ZREADX", trimmed(path));
        krd_msg("(9X,A,I5,A,I5,A,I5,A,I5,A,I4)", "KIHEAD:", KIHEAD, ",  KCHEAD:", KCHEAD, ",  KUHEAD:", KUHEAD,
                ",  KDATA:", KDATA, ",  IPLAN:", IPLAN);
    }
    NIHEAD = 0;
    NCHEAD = 0;
    NUHEAD = 0;
    NDATA = 0;

    // Forget any piece reading; find the record and place the piece state at
    // the start of its user header and data.
    ifl(IFLTAB, IFL_RDBUF_NPATH) = -1;
    int32_t delivered_u = 0;
    int32_t delivered_d = 0;
    bool end = false;
    // Rooms of 0 make this a pure search: no words are delivered, but the INFO block is loaded,
    // the piece state is placed, and the log line or the not-found message is written.
    read_pieces(IFLTAB, path, UHEAD, 0, delivered_u, DATA, 0, delivered_d, end, IPLAN, found);

    // The lengths and found are cleared together, so that a caller does not take arrays filled in
    // part for a record.
    const auto failed = [&] {
        if (ifl(IFLTAB, IFL_STATUS) == 0) return false;
        NIHEAD = NCHEAD = NUHEAD = NDATA = 0;
        found = false;
        return true;
    };
    if (failed()) return;

    if (found) {
        NIHEAD = info_word(INF_NIHEAD);
        NCHEAD = info_word(INF_NCHEAD);
        NUHEAD = info_word(INF_NUHEAD);
        NDATA = info_word(INF_NDATA);
        // The full length is returned though the read stops at the room: 500 stored words with
        // room for 100 deliver 100 and report 500. Callers compare the two to notice a cut record.
        read_part(IFLTAB, IHEAD, std::min(NIHEAD, room_of(IHEAD, KIHEAD)), info_word(INF_IHADR));
        read_part(IFLTAB, CHEAD, std::min(NCHEAD, room_of(CHEAD, KCHEAD)), info_word(INF_CHADR));
        // Read by its address in the INFO block, not through the piece state, which therefore
        // still points at the first word for a following ZRDBUF.
        read_part(IFLTAB, UHEAD, std::min(NUHEAD, room_of(UHEAD, KUHEAD)), info_word(INF_UHADR));
        // Checked before the data, usually the longest part, so that it is not read after a header
        // has failed.
        if (failed()) return;
        read_part(IFLTAB, DATA, std::min(NDATA, room_of(DATA, KDATA)), info_word(INF_DATADR));
        if (failed()) return;
    }

    if (KRDSET.MLEVEL >= kLvRecordTrace) {
        krd_msg("(5X,A)", "-----KRD---Debug: Exit  ZREADX");
        krd_msg("(9X,A,I5,A,I5,A,I5,A,I5)", "NIHEAD:", NIHEAD, ",  NCHEAD:", NCHEAD, ",  NUHEAD:", NUHEAD,
                ",  NDATA:", NDATA);
    }
}

}  // namespace

void ZRDBUF(std::span<int32_t> IFLTAB, std::string_view path, std::span<int32_t> UHEAD, int32_t KUHEAD,
            int32_t& NUHEAD, std::span<int32_t> DATA, int32_t KDATA, int32_t& NDATA, bool& end, int32_t IPLAN,
            bool& found) {
    // A piece that goes on with a record continues what the first piece read.
    const int32_t piece_state = ifl(IFLTAB, IFL_RDBUF_NPATH);
    // Copied out before the first attempt, because an attempt moves these words as it delivers.
    std::array<int32_t, 4> piece_next{ifl(IFLTAB, IFL_RDBUF_UNEXT), ifl(IFLTAB, IFL_RDBUF_ULAST),
                                      ifl(IFLTAB, IFL_RDBUF_DNEXT), ifl(IFLTAB, IFL_RDBUF_DLAST)};
    // The body may run more than once. Without putting the addresses back, a repeated attempt
    // would go on behind the words of the one before, and the caller would lose a piece.
    krd_read_one_version(IFLTAB, [&] {
        ifl(IFLTAB, IFL_RDBUF_NPATH) = piece_state;
        ifl(IFLTAB, IFL_RDBUF_UNEXT) = piece_next[0];
        ifl(IFLTAB, IFL_RDBUF_ULAST) = piece_next[1];
        ifl(IFLTAB, IFL_RDBUF_DNEXT) = piece_next[2];
        ifl(IFLTAB, IFL_RDBUF_DLAST) = piece_next[3];
        read_pieces(IFLTAB, path, UHEAD, KUHEAD, NUHEAD, DATA, KDATA, NDATA, end, IPLAN, found);
    });
}

void ZREADX(std::span<int32_t> IFLTAB, std::string_view path, std::span<int32_t> IHEAD, int32_t KIHEAD,
            int32_t& NIHEAD, std::span<int32_t> CHEAD, int32_t KCHEAD, int32_t& NCHEAD, std::span<int32_t> UHEAD,
            int32_t KUHEAD, int32_t& NUHEAD, std::span<int32_t> DATA, int32_t KDATA, int32_t& NDATA, int32_t IPLAN,
            bool& found) {
    // Nothing has to be saved here as in ZRDBUF: read_record_parts sets the piece state back at
    // its start, so a repeated attempt begins afresh.
    krd_read_one_version(IFLTAB, [&] {
        read_record_parts(IFLTAB, path, IHEAD, KIHEAD, NIHEAD, CHEAD, KCHEAD, NCHEAD, UHEAD, KUHEAD, NUHEAD, DATA,
                          KDATA, NDATA, IPLAN, found);
    });
}

void ZSETFI(std::span<int32_t> IFLTAB, std::string_view option, std::string_view text, int32_t number,
            int32_t& ISTAT) {
    krd_init_once();
    FixedText<4> key(option.substr(0, std::min<std::size_t>(4, option.size())));
    TOUPPR(key.span());
    ISTAT = 0;
    if (KRDSET.MLEVEL >= kLvSettingsTrace) krd_msg("(9X,A,A,A)", "-----KRD---Debug:  Enter ZSETFI;  Flag: -", key.view(), "-");

    const auto exit_trace = [&] {
        if (KRDSET.MLEVEL < kLvSettingsTrace) return;
        krd_msg("(9X,A)", "-----KRD---Debug:  Exit ZSETFI");
        krd_msg("(9X,A,I8,A,A,A,I3)", "Number:", number, ",  Character: ", trimmed(text), "  Status: ", ISTAT);
    };
    // A refused write or an error trapped during the update is the status.
    const auto check_write = [&](int32_t transfer) {
        // Called after update.end(), so that an error in writing the buffers out is seen too.
        // ISTAT is left alone when nothing went wrong.
        if (ifl(IFLTAB, IFL_STATUS) != 0) ISTAT = ifl(IFLTAB, IFL_STATUS);
        else if (transfer == kKrdRefused) ISTAT = kWriteReadOnly;
    };

    if (ifl(IFLTAB, IFL_OPEN) != IFL_OPEN_MARK) {
        if (KRDSET.MLEVEL >= kLvReadLog) krd_msg("(A)", " ----ZSETFI - Invalid call: ZAN-KRD File not opened");
        exit_trace();
        return;
    }

    if (key.view() == "MULT") {
        if (number == 1) {
            // The changed buffers go out first, while the file may still be written; after the
            // read-only word is set they could be refused.
            ZBDUMP(IFLTAB, 1);
            ifl(IFLTAB, IFL_KMULT) = kAccessNoLocks;
            ifl(IFLTAB, IFL_RDONLY) = 1;
        } else if (number == 2 && krd_to_shared_access(IFLTAB, KrdSharedNote::kSaid)) {
            // Leaves without the exit trace. When krd_to_shared_access answers false, number 2
            // falls to the branch below and gets -1 like an unknown number.
            return;
        } else {
            if (KRDSET.MLEVEL >= kLvQuietNotice) krd_msg("(A,I4)", " ----ZSETFI - Invalid multi-user access: ", number);
            ISTAT = -1;
        }
    } else if (key.view() == "FMUL") {
        krd_to_shared_access(IFLTAB, KrdSharedNote::kSilent);
        KrdUpdate update(IFLTAB);
        FixedText<4> value(text.substr(0, std::min<std::size_t>(4, text.size())));
        TOUPPR(value.span());
        // Two letters are enough for "ON", but "OFF" must be followed by a blank or the end of the
        // text. Other text leaves the flag as it was, and the root is written all the same.
        if (value.view().substr(0, 2) == "ON") ifl(IFLTAB, IFL_FMUL) = 1;
        else if (value.view() == "OFF ") ifl(IFLTAB, IFL_FMUL) = 0;
        const int32_t transfer = krd_write_root(IFLTAB, false);
        update.end();
        check_write(transfer);
    } else if (key.view() == "PSEU") {
        // The lookup runs inside this update, which keeps the root copy as it is.
        KrdUpdate update(IFLTAB, {.read_root = false});
        // ZCHECK works on a copy, so the caller's text is not touched.
        PathText work(trimmed(text));
        int32_t npath = NBLAST(text);
        int32_t nuhead = 0;
        int32_t ndata = 0;
        bool found = false;
        ZCHECK(IFLTAB, work.span(), npath, nuhead, ndata, found);
        int32_t transfer = 0;
        // The entry's place comes from words read from the file, so the bin is checked before one
        // of them is changed. An unsound bin is reported and not written back.
        if (found && !krd_lookup_bin_sound(IFLTAB, KRDWRK.position + 1)) {
            krd_damaged_directory(IFLTAB, "ZSETFI", work.view(), npath, KRDWRK.bin_address);
        } else if (found) {
            // The word lies behind the pathname inside the bin entry, hence the added NPW. It is a
            // reference into the bin in memory; the file changes only with the ZPTREC below.
            int32_t& pseudo = krd_bin_word(KRDWRK.position + KRDWRK.NPW + BIN_PSEUDO);
            // An equal number needs no write. Otherwise the whole bin goes back to its address,
            // not just the changed word.
            if (pseudo != number) {
                pseudo = number;
                transfer = ZPTREC(IFLTAB, KRDWRK.bin, KBINSZ, KRDWRK.bin_address, false);
            }
        } else if (ifl(IFLTAB, IFL_STATUS) == 0) {
            // "Not found" is reported only when the lookup itself met no error; after an error
            // check_write sets the status instead.
            ISTAT = -1;
        }
        update.end();
        check_write(transfer);
    } else {
        if (KRDSET.MLEVEL >= kLvQuietNotice) krd_msg("(A,A)", " ----ZSETFI - Unrecognized Setting: ", option);
        ISTAT = -20;
    }
    exit_trace();
}
