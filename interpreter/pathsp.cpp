// The head of "GET" and "PUT", pathname specs, and the selective-list test.
#include "interpreter/pathsp.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "interpreter/catalog.h"
#include "interpreter/cmdline.h"
#include "interpreter/sellst.h"
#include "krd/kinds/catmake.h"
#include "krd/kinds/catread.h"
#include "krd/kinds/tagsearch.h"
#include "krd/store/pathname.h"
#include "krd/store/recovery.h"
#include "state/dbftab.h"
#include "support/iounit.h"
#include "support/layout.h"
#include "support/numtext.h"
#include "support/tokenizer.h"
#include "support/units.h"

PathParse PSPART;

namespace {

constexpr std::string_view kInvalidPathname = " INVALID PATHNAME ENTERED";
constexpr int kLineEnd = kCmdLineLen;   // last column of the command line
constexpr int kSplitEnd = kCmdLineLen - 1;  // last column the field split reads

// Columns of the command line, and of the line as it was typed.
std::string_view columns(int first, int last) { return columns_of(CMDLIN.CLINE.view(), first, last); }
std::string_view typed_columns(int first, int last) { return columns_of(CMDLIN.CLINEO.view(), first, last); }

// First column at or after from (up to the line's end) holding ch; 0 none.
int find_char(int from, char ch) {
    for (int c = std::max(from, 1); c <= kLineEnd; ++c)
        if (CMDLIN.CLINE.at(static_cast<std::size_t>(c)) == ch) return c;
    return 0;
}

// First blank column at or after from; a text without one ends at the line's
// end, so the column after the line is returned.
int find_blank(int from) {
    const int c = find_char(from, ' ');
    return c == 0 ? kLineEnd + 1 : c;
}

// First non-blank column at or after from; 0 none.
int find_nonblank(int from) {
    for (int c = std::max(from, 1); c <= kLineEnd; ++c)
        if (CMDLIN.CLINE.at(static_cast<std::size_t>(c)) != ' ') return c;
    return 0;
}

// Splits CLINE from column `from` to the split's end into fields `field`,
// field + 1, ... (at most up to the table's size); NFIELD follows.
void resplit(int field, int from) {
    CommandLine& c = CMDLIN;
    const auto at = static_cast<std::size_t>(field - 1);
    int count = -(kMaxFields - field + 1);
    const int n = kSplitEnd - from + 1;
    if (n > 0)
        LINTOK(c.CLINE.view(), from, n, count, std::span(c.IFBEG).subspan(at), std::span(c.IFLEN).subspan(at),
               std::span(c.IFDCL).subspan(at), std::span(c.IFDCD).subspan(at), c.DELTAB);
    else
        count = 0;
    c.NFIELD = field - 1 + count;
}

void say(std::string_view text) { write_free(LUOUT, text); }

// The file prefix of the pathname specification at column q: fields 3 (and 4) set, GPFNAM and
// the name as typed found. false after a message when the prefix is malformed.
bool parse_prefix(int q, std::string& typed) {
    CommandLine& c = CMDLIN;
    PathParse& p = PSPART;
    const char quote = c.CLINE.at(static_cast<std::size_t>(q));
    int name_first = q;
    int name_length = 0;
    int after = 0;  // the column after which the pathname specification's own text begins

    if (quote == '\'' || quote == '"') {
        const int close = find_char(q + 1, quote);
        if (close == 0) {
            say("ERROR -- INCOMPLETE STRING");
            return false;
        }
        name_first = q + 1;
        name_length = close - q - 1;
        // The colon must be the first thing after the closing quote: one
        // further on belongs to the pathname specification, not to the file name.
        const int colon = find_nonblank(close + 1);
        if (colon == 0 || c.CLINE.at(static_cast<std::size_t>(colon)) != ':' ||
            NBLAST(columns(name_first, close - 1)) == 0) {
            say("ERROR -- IMPROPER FILE NAME SYNTAX");
            return false;
        }
        after = colon;
        c.IFBEG[2] = name_first;
    } else {
        // The first word's colon separates a file name; a drive letter's
        // colon ("C:") belongs to the name. Colons past the first blank are
        // the pathname specification's own text.
        const int blank = find_blank(q);
        int colon = find_char(q, ':');
        if (colon >= blank) colon = 0;
        int a = colon == 0 ? 0 : colon - q + 1;
        if (a == 2) {
            const int next = find_char(q + 2, ':');
            if (next != 0 && next < blank) a = next - q + 1;
        }
        if (a < 2) {
            c.IFLEN[2] = blank - q;
            c.NFIELD = 3;
            return true;
        }
        name_length = a - 1;
        after = q + a - 1;
    }

    if (name_length > static_cast<int>(p.GPFNAM.size())) {
        say("ERROR -- IMPROPER FILE NAME SYNTAX");
        report_name_too_long();
        return false;
    }
    c.IFLEN[2] = name_length;
    p.GPFNAM = columns(name_first, name_first + name_length - 1);
    typed = typed_columns(name_first, name_first + name_length - 1);
    c.NFIELD = 3;
    if (const int next = find_nonblank(after + 1); next != 0) {
        c.IFBEG[3] = next;
        c.NFIELD = 4;
    }
    return true;
}

bool is_control(char ch) { return static_cast<unsigned char>(ch) < 32 || ch == 127; }

// Why a part the user typed cannot be stored as typed; empty when it can.
std::string part_fault(int k, std::string_view part, bool slash) {
    const std::string name = std::string("PART ") + static_cast<char>('A' + k - 1);
    if (part.size() > static_cast<std::size_t>(kPartLen)) return name + " LONGER THAN 64 CHARACTERS";
    if (std::ranges::any_of(part, is_control)) return "CONTROL CHARACTER IN " + name;
    if (slash && part.find('/') != std::string_view::npos) return "SLASH IN " + name;
    return {};
}

// A control character shows as "?": it would upset the listing.
std::string shown(std::string_view text) {
    std::string out(text);
    std::ranges::replace_if(out, is_control, '?');
    return out;
}

// Why a pathname the user typed cannot be stored as typed; empty when it can
// (see typed_path_legal). A text with fewer than seven slashes is left to
// the split, which refuses it.
std::string typed_path_fault(std::string_view text, bool assignments) {
    if (assignments) {
        constexpr int kMaxItems = 12;
        int count = 0;
        std::array<char, kMaxItems> keys{};
        std::array<int, kMaxItems> first{}, last{}, length{};
        KVLIST(text, kMaxItems, count, keys, first, last, length);
        for (std::size_t i = 0; i < static_cast<std::size_t>(std::clamp(count, 0, kMaxItems)); ++i) {
            if (keys[i] < 'A' || keys[i] > 'F' || length[i] <= 0) continue;
            const std::string_view value = columns_of(text, first[i], last[i]);
            const auto length_typed = static_cast<std::size_t>(NBLAST(value));
            std::string fault = part_fault(keys[i] - 'A' + 1, value.substr(0, length_typed), true);
            if (!fault.empty()) return fault;
        }
        return {};
    }
    std::size_t at = text.find('/');
    std::array<std::string_view, 6> parts;
    for (std::string_view& part : parts) {
        if (at == std::string_view::npos) return {};
        const std::size_t next = text.find('/', at + 1);
        if (next == std::string_view::npos) return {};
        part = text.substr(at + 1, next - at - 1);
        at = next;
    }
    if (NBLAST(text.substr(at + 1)) > 0) return "TEXT AFTER THE SEVENTH SLASH: A PATHNAME HAS SIX PARTS";
    for (int k = 1; k <= 6; ++k) {
        std::string fault = part_fault(k, parts[static_cast<std::size_t>(k - 1)], false);
        if (!fault.empty()) return fault;
    }
    return {};
}

// Part assignments ("B=FLOW,C=STAGE") change the named parts of the last
// pathname.
void assign_parts(std::string_view spec) {
    PathParse& p = PSPART;
    ZPASGN(spec, p.PSPART[0].span(), p.PSPART[1].span(), p.PSPART[2].span(), p.PSPART[3].span(),
           p.PSPART[4].span(), p.PSPART[5].span(), p.PSPLEN);
}

// The pathname of the current file's first catalog entry numbered n or more,
// into PSPATH (length 0 when there is none). false when the catalog cannot be
// opened or made.
bool catalog_entry(int32_t n) {
    OpenKrdFiles& t = DBFTAB;
    PathParse& p = PSPART;
    const auto i = static_cast<std::size_t>(t.ICURF - 1);
    if (CATOPN(false, true) != CatalogReady::Ready) return false;
    int32_t ref = 0;
    int32_t wanted = n;
    p.PSPATH = "";
    p.PSPLTH = 0;
    ZRDTAG(t.CATUNT[i], ref, wanted, p.PSPATH.span(), p.PSPLTH);
    if (ref == 1000000) p.PSPLTH = 0;
    p.PSPLTH = std::clamp(p.PSPLTH, 0, static_cast<int32_t>(p.PSPATH.size()));
    return true;
}

// The pathname of the current file's record tagged with the pathname specification's first 8
// characters, into PSPATH. false after the message when there is none.
bool tagged_record(std::string_view spec) {
    PathParse& p = PSPART;
    p.PTAG = spec.substr(0, std::min<std::size_t>(spec.size(), 8));
    p.PSPATH = "";
    const std::array<std::string_view, 1> tags{p.PTAG.view()};
    const std::array<std::span<char>, 1> paths{p.PSPATH.span()};
    std::array<int32_t, 1> lengths{};
    int32_t found = 0;
    ZTAGPA(DBFTAB.current(), 0, tags, 1, paths, lengths, found);
    if (found == 0 || lengths[0] <= 0) {
        write_fmt(LUOUT, "(A)", "");
        write_fmt(LUOUT, "(A,A)", " No Pathname Found with this tag.  Tag: ", p.PTAG.view());
        write_fmt(LUOUT, "(A)", "");
        return false;
    }
    p.PSPLTH = std::min(lengths[0], static_cast<int32_t>(p.PSPATH.size()));
    return true;
}

}  // namespace

void GPARSE(int& status) {
    CommandLine& c = CMDLIN;
    PathParse& p = PSPART;
    const int mode = status;
    status = 0;
    p.SPCFLD = -1;
    p.GPFNAM = "";

    [&] {
        if (c.NFIELD < 2) {
            say("ERROR -- THERE IS A SYNTAX ERROR IN THIS COMAND");
            status = -1;
            return;
        }
        const int name = c.IFBEG[1];
        const int equals = find_char(name, '=');
        if (equals == 0) return;
        // Name and "=" written together (X=spec): field 2 is the name alone.
        if (find_blank(name) > equals) {
            c.NFIELD = 2;
            c.IFLEN[1] = equals - name;
        }
        const int q = find_nonblank(equals + 1);
        if (q == 0) {
            c.NFIELD = 2;
            p.SPCFLD = 0;
            return;
        }
        c.IFBEG[2] = q;

        std::string typed;
        if (!parse_prefix(q, typed)) {
            status = -1;
            return;
        }
        if (NBLAST(p.GPFNAM.view()) == 0) {
            resplit(3, c.IFBEG[2]);
            p.SPCFLD = 3;
            return;
        }
        status = mode;
        FILOPN(p.GPFNAM.span(), status, typed);
        if (status == 0 && c.NFIELD > 3) {
            resplit(4, c.IFBEG[3]);
            p.SPCFLD = 4;
        }
    }();

    if (DBFTAB.ICURF < 1) {
        say("*** ERROR :  KRD FILE NOT SPECIFIED");
        status = -1;
    }
}

void PATHSP(int& status) {
    const CommandLine& c = CMDLIN;
    PathParse& p = PSPART;
    status = 0;
    if (p.SPCFLD < 1) return;
    if (p.SPCFLD > c.NFIELD || c.NFIELD > kMaxFields) {
        status = -1;
        return;
    }
    const int s = c.IFBEG[static_cast<std::size_t>(p.SPCFLD - 1)];
    const auto last = static_cast<std::size_t>(c.NFIELD - 1);
    const int t = c.IFBEG[last] + c.IFLEN[last] - 1;
    const std::string_view spec = columns(s, t);

    std::string_view path = spec;
    if (spec.find('=') != std::string_view::npos) {
        if (!typed_path_legal(kInvalidPathname, spec, true)) {
            status = -1;
            return;
        }
        assign_parts(spec);
        return;
    }
    if (!spec.empty() && std::isdigit(static_cast<unsigned char>(spec.front()))) {
        // A reference number that does not read fails at once: it must never
        // select some other catalog entry.
        int read = 0;
        const int32_t n = TXTTOI(spec, 1, static_cast<int>(spec.size()), read);
        if (read != 0 || DBFTAB.ICURF < 1 || !catalog_entry(n)) {
            status = -1;
            return;
        }
        path = p.PSPATH.view().substr(0, static_cast<std::size_t>(p.PSPLTH));
    } else if (!spec.empty() && spec.front() != '/' && DBFTAB.ICURF >= 1 &&
               ifl(DBFTAB.current(), IFL_OPEN) == IFL_OPEN_MARK) {
        if (!tagged_record(spec)) {
            status = -1;
            return;
        }
        path = p.PSPATH.view().substr(0, static_cast<std::size_t>(p.PSPLTH));
    } else if (!typed_path_legal(kInvalidPathname, path, false)) {
        status = -1;
        return;
    }

    // A spec of one character or none is no pathname.
    if (path.size() < 2) {
        status = -1;
        return;
    }
    for (FixedText<kPartLen>& part : p.PSPART) part = "";
    std::array<int32_t, 6> n{};
    int split = 0;
    ZPSPLT(p.PSPART[0].span(), n[0], p.PSPART[1].span(), n[1], p.PSPART[2].span(), n[2], p.PSPART[3].span(),
           n[3], p.PSPART[4].span(), n[4], p.PSPART[5].span(), n[5], path, static_cast<int32_t>(path.size()),
           split);
    if (split != 0) {
        write_fmt(LUOUT, "(A)", kInvalidPathname);
        write_fmt(LUOUT, "(A,A)", "  ", path);
        status = -1;
    }
}

bool typed_path_legal(std::string_view headline, std::string_view text, bool assignments) {
    const std::string fault = typed_path_fault(text, assignments);
    if (fault.empty()) return true;
    unit_write(LUOUT, headline);
    write_fmt(LUOUT, "(A,A)", "  ", shown(text));
    write_free(LUOUT, fault);
    return false;
}

bool SELCHK(std::span<const FixedText<kPartLen>, 6> parts, std::span<const int32_t, 6> lengths) {
    auto cut = [](const FixedText<kPartLen>& part, int32_t length) {
        return part.view().substr(0, static_cast<std::size_t>(std::clamp(length, 0, kPartLen)));
    };
    std::string text = "/";
    text.append(cut(parts[1], lengths[1])).append("/").append(cut(parts[2], lengths[2])).append("/");
    const auto trim = [](std::string_view v) {
        const std::size_t first = v.find_first_not_of(' ');
        if (first == std::string_view::npos) return std::string_view{};
        return v.substr(first, v.find_last_not_of(' ') - first + 1);
    };
    const auto right = [](std::string_view v) { return v.substr(0, v.find_last_not_of(' ') + 1); };
    const std::string_view wanted = trim(text);
    const SelectList& list = SELLST;
    for (int i = 0; i < std::min(list.NSEL, kMaxSelect); ++i) {
        const auto k = static_cast<std::size_t>(i);
        const std::string_view entry =
            list.SELENT[k].view().substr(0, static_cast<std::size_t>(std::clamp(list.SELLEN[k], 0, kSelectEntryLen)));
        if (right(entry) == wanted) return false;
    }
    return true;
}

int open_field_file(int k) {
    const CommandLine& c = CMDLIN;
    std::string_view upper = c.field(k);
    const auto first = static_cast<std::size_t>(std::max(c.IFBEG[static_cast<std::size_t>(k - 1)] - 1, 0));
    std::string_view typed = c.CLINEO.view().substr(std::min(first, c.CLINEO.size()), upper.size());
    if (upper.ends_with(':')) {
        upper.remove_suffix(1);
        typed.remove_suffix(1);
    }
    FixedText<kDbfNameLen> name(upper);
    int status = 0;
    FILOPN(name.span(), status, typed.substr(0, std::min(typed.size(), name.size())));
    return status;
}

void open_krd_command(int& status) {
    if (CMDLIN.NFIELD < 2) {
        status = -1;
        return;
    }
    status = open_field_file(2);
}

void asis_command(int& status) {
    if (CMDLIN.NFIELD < 2) {
        status = -1;
        return;
    }
    status = open_field_file(2);
    if (status != 0) return;
    const auto current = static_cast<std::size_t>(DBFTAB.ICURF - 1);
    if (krd_take_as_it_stands(DBFTAB.IFLTAB[current]) != 0) status = -1;
}
