/*
 * Checks, takes apart and builds pathnames as fixed-size character texts with 1-based columns.
 * Splitting first locates the parts between slashes and then copies them out, while both ways of
 * building cut their parts to work texts and share one routine that trims, cleans and joins them.
 * Assignments change only the part texts, so a caller builds the pathname from them afterwards.
 * Nothing is kept between calls; the limits come from KRDLAY and constants, and only the validity
 * check writes messages.
 */
#include "krd/store/pathname.h"

#include <algorithm>
#include <array>
#include <string>

#include "krd/store/krdlib.h"
#include "support/fixtext.h"
#include "support/tokenizer.h"

namespace {

constexpr int kSlashes = 7;
constexpr std::size_t kPartWork = 64;  // work length of one part

// The first n characters of a text (all of it when shorter; none for n < 1).
std::string_view head(std::string_view s, int32_t n) {
    // Clamped before the cast, since a negative n would become a huge size: -3 gives no
    // characters, and 500 on an 80-character text gives 80.
    return s.substr(0, static_cast<std::size_t>(std::clamp<int32_t>(n, 0, static_cast<int32_t>(s.size()))));
}

// A part as its 64-character work text.
FixedText<kPartWork> work_part(std::string_view part) { return FixedText<kPartWork>(part); }

void report_invalid(std::span<const char> path_chars, int32_t npath, int status, int bad_code,
                    int bad_pos) {
    const std::string_view path(path_chars.data(), path_chars.size());
    const std::string_view shown = head(path, npath);
    krd_msg("(A,I4)", " Invalid Pathname Given;  Status:", status);
    switch (status) {
        case -1:
            krd_msg("(A)", " Pathname does not begin with a slash:");
            krd_msg("(1X,A)", shown);
            break;
        case -2:
            krd_msg("(A)", " Pathname does not end with a slash:");
            krd_msg("(1X,A)", shown);
            break;
        case -3:
            krd_msg("(A)", " The pathname does not contain 7 slashes:");
            krd_msg("(1X,A)", shown);
            break;
        case -4:
            krd_msg("(A,I5)", " The pathname contains less than 7 characters;  Length:", npath);
            // npath may be 0 or negative here, which leaves no text to show.
            if (npath >= 1) krd_msg("(1X,A)", shown);
            break;
        case -5:
            krd_msg("(A,I4,A,A,I7)", " The pathname contains more than", KRDLAY.max_path,
                    " characters;  ", "Length:", npath);
            krd_msg("(1X,A)", head(path, KMXPTH));
            break;
        // Only -6 arrives here: the caller reports negative statuses, and a 6 has by then either
        // returned or become -3.
        default:
            krd_msg("(A)", " The pathname contains an invalid character:");
            krd_msg("(A,I4,A,I3)", " Decimal Value:", bad_code, ",  position:", bad_pos);
            krd_msg("(1X,A)", path);
            break;
    }
}

// The pathname of the six (already cut) parts into the output; see ZPFORM.
void form_path(const std::array<FixedText<kPartWork>, 6>& parts, std::span<char> path, int32_t& npath) {
    // Blanks must come first: the slash count further down reads the whole output up to limit, and
    // slashes left from an earlier pathname would be counted.
    std::fill(path.begin(), path.end(), ' ');
    const int limit = std::min(static_cast<int>(path.size()), static_cast<int>(KRDLAY.max_path));
    npath = 0;
    if (limit < 1) return;
    auto at = [&](int pos) -> char& { return path[static_cast<std::size_t>(pos - 1)]; };

    int pos = 1;
    for (int k = 1; k <= 6; ++k) {
        // A copy, because unwanted characters are replaced in place and the caller's parts are
        // const.
        FixedText<kPartWork> part = parts[static_cast<std::size_t>(k - 1)];
        int f = 0, l = 0;
        NBSPAN(part.view(), f, l);
        // For a part " AB" f is 2 and l is 3, so len is 2; a blank part has len 0 and adds only
        // its slash.
        const int len = l > 0 ? l - f + 1 : 0;
        for (int i = f; i >= 1 && i <= l; ++i) {
            char& ch = part.at(static_cast<std::size_t>(i));
            // The cast keeps codes above 127 from comparing as negative and turning into "?". A
            // "/" left inside a part would add an eighth slash and shift every later part.
            if (static_cast<unsigned char>(ch) < 32 || ch == '/') ch = '?';
        }
        at(pos) = '/';
        // The next slash belongs at pos + len + 1, so it must still be within limit. With limit 20
        // and pos 15, a length of 4 fits (slash at 20) and a length of 5 does not.
        if (pos + len >= limit) {
            // Part k does not fit: keep as much of it as there is room for,
            // then end the text in slashes until it holds seven of them.
            const int from = f > 0 ? f : 1;
            for (int src = from, dst = pos + 1; src <= static_cast<int>(kPartWork) && dst <= limit;
                 ++src, ++dst)
                at(dst) = part.at(static_cast<std::size_t>(src));
            int slashes = static_cast<int>(std::count(path.begin(), path.begin() + limit, '/'));
            // Overwrites from the right, into earlier parts if need be. With limit 10 and parts
            // ABCDE, FG, H, the text is "/ABCDE/FG/" with three slashes; columns 9, 8, 6 and 5
            // become slashes, giving "/ABC//////".
            for (int p = limit; p >= 1 && slashes < kSlashes; --p) {
                if (at(p) != '/') {
                    at(p) = '/';
                    ++slashes;
                }
            }
            npath = limit;
            return;
        }
        for (int i = 0; i < len; ++i) at(pos + 1 + i) = part.at(static_cast<std::size_t>(f + i));
        pos += len + 1;
    }
    // The check on part 6 left room for this closing slash. Six empty parts end with pos 7, the
    // shortest pathname.
    at(pos) = '/';
    npath = pos;
}

}  // namespace

void ZPVALD(std::span<char> path, int32_t npath, int& status) {
    int bad_code = 0, bad_pos = 0;
    // npath may exceed the text; a blank there makes the closing-slash test fail with -2 instead
    // of reading outside.
    auto char_at = [&](int32_t pos) -> char {
        return pos >= 1 && pos <= static_cast<int32_t>(path.size()) ? path[static_cast<std::size_t>(pos - 1)] : ' ';
    };
    // The order decides which status is reported when several faults are present: length, then the
    // two end slashes, then the contents.
    if (npath < 7) {
        status = -4;
    } else if (npath > KMXPTH) {
        status = -5;
    } else if (char_at(1) != '/') {
        status = -1;
    } else if (char_at(npath) != '/') {
        status = -2;
    } else {
        status = 0;
        int slashes = 0;
        const int32_t end = std::min(npath, static_cast<int32_t>(path.size()));
        for (int32_t i = 1; i <= end; ++i) {
            char& ch = path[static_cast<std::size_t>(i - 1)];
            const auto code = static_cast<unsigned char>(ch);
            if (ch == '/') {
                ++slashes;
            } else if (code == 0) {
                // Changed in the caller's text at once, and it stays changed even when a later
                // character or the slash count makes the pathname invalid.
                ch = ' ';
                status = 6;
            } else if (code < 32 || code > 126) {
                status = -6;
                bad_code = code;
                bad_pos = i;
                // The slash count is incomplete after this break, so the tests below leave -6 as
                // it is.
                break;
            }
        }
        // Both 0 and 6 return here without a report; eight slashes fail just as six do.
        if (status != -6 && slashes == kSlashes) return;
        if (status != -6) status = -3;
    }
    if (KRDSET.MLEVEL >= kLvWriteLog) report_invalid(path, npath, status, bad_code, bad_pos);
}

void ZPPOSN(std::string_view path, std::span<int32_t, 6> first, std::span<int32_t, 6> last,
            std::span<int32_t, 6> length, int& status) {
    std::fill(first.begin(), first.end(), 0);
    std::fill(last.begin(), last.end(), 0);
    std::fill(length.begin(), length.end(), 0);
    status = 0;
    const std::string_view text = path.substr(0, static_cast<std::size_t>(NBLAST(path)));
    std::size_t cur = text.find('/');
    if (cur == std::string_view::npos) {
        status = -1;
        return;
    }
    // Each closing slash is the next part's opening one. In "/AB//C/..." the first part has
    // columns 2 to 3 and length 2; the empty second has first and last 5 and length 0.
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t next = cur + 1 < text.size() ? text.find('/', cur + 1) : std::string_view::npos;
        if (next == std::string_view::npos) {
            status = -1;
            return;
        }
        const auto len = static_cast<int32_t>(next - cur - 1);
        first[k] = static_cast<int32_t>(cur) + 2;  // 1-based column after the slash
        length[k] = len;
        last[k] = len > 0 ? first[k] + len - 1 : first[k];
        cur = next;
    }
}

void ZPSPLT(std::span<char> a, int32_t& na, std::span<char> b, int32_t& nb, std::span<char> c,
            int32_t& nc, std::span<char> d, int32_t& nd, std::span<char> e, int32_t& ne,
            std::span<char> f, int32_t& nf, std::string_view path, int32_t npath, int& status) {
    const std::array<std::span<char>, 6> parts{a, b, c, d, e, f};
    const std::array<int32_t*, 6> lens{&na, &nb, &nc, &nd, &ne, &nf};
    const int32_t n = std::min(npath, static_cast<int32_t>(NBLAST(path)));
    std::array<int32_t, 6> first{}, last{}, length{};
    if (n < 1) {
        status = -1;  // a blank pathname has no slashes at all
    } else {
        ZPPOSN(head(path, n), first, last, length, status);
    }
    // Runs after a failure too, so every output is set: parts not located become blank with length
    // 0.
    for (std::size_t k = 0; k < 6; ++k) {
        // The columns were found in the head of path, which starts at the same column 1, so they
        // hold for path itself. The length returned is the one in the pathname, even where the
        // output text is shorter and cuts the part.
        const std::string_view part =
            length[k] > 0 ? path.substr(static_cast<std::size_t>(first[k] - 1), static_cast<std::size_t>(length[k]))
                          : std::string_view();
        set_text(parts[k], part);
        *lens[k] = length[k];
    }
}

void ZPFORM(std::string_view a, std::string_view b, std::string_view c, std::string_view d,
            std::string_view e, std::string_view f, std::span<char> path, int32_t& npath) {
    // The cut to 64 characters comes before the trimming in form_path, so leading blanks use up
    // part of the 64.
    form_path({work_part(a), work_part(b), work_part(c), work_part(d), work_part(e), work_part(f)}, path,
              npath);
}

void ZPFRMN(std::string_view a, int32_t na, std::string_view b, int32_t nb, std::string_view c,
            int32_t nc, std::string_view d, int32_t nd, std::string_view e, int32_t ne,
            std::string_view f, int32_t nf, std::span<char> path, int32_t& npath) {
    auto cut = [](std::string_view part, int32_t len) {
        if (len < 1) return FixedText<kPartWork>(" ");
        return FixedText<kPartWork>(head(part, std::min(len, KRDLAY.max_part)));
    };
    form_path({cut(a, na), cut(b, nb), cut(c, nc), cut(d, nd), cut(e, ne), cut(f, nf)}, path, npath);
}

void ZPASGN(std::string_view text, std::span<char> a, std::span<char> b, std::span<char> c,
            std::span<char> d, std::span<char> e, std::span<char> f,
            std::span<int32_t, 6> lengths) {
    const std::array<std::span<char>, 6> parts{a, b, c, d, e, f};
    std::array<bool, 6> locked{};
    // Read before the fill below wipes the marks; a locked part therefore comes back as -1, like
    // one not named.
    for (std::size_t k = 0; k < 6; ++k) locked[k] = lengths[k] == -2;
    std::fill(lengths.begin(), lengths.end(), -1);

    constexpr int kMaxItems = 12;
    int count = 0;
    std::array<char, kMaxItems> keys{};
    std::array<int, kMaxItems> vfirst{}, vlast{}, vlength{};
    KVLIST(text, kMaxItems, count, keys, vfirst, vlast, vlength);

    bool assigned = false;
    for (int i = 0; i < count; ++i) {
        const auto item = static_cast<std::size_t>(i);
        // Starts blank for each item, so an item without a value clears its part and gives length
        // 0.
        FixedText<kPartWork> value;
        if (vlength[item] > 0 && vfirst[item] >= 1)
            value = text.substr(static_cast<std::size_t>(vfirst[item] - 1),
                                static_cast<std::size_t>(vlast[item] - vfirst[item] + 1));
        const char key = keys[item];
        if (key < 'A' || key > 'F') continue;
        const auto k = static_cast<std::size_t>(key - 'A');
        if (locked[k]) continue;
        set_text(parts[k], value.view());
        // Trailing blanks do not count. "A=BASIN,C=FLOW" gives lengths 5, -1, 4, -1, -1, -1; with
        // C locked the third is -1 as well.
        lengths[k] = NBLAST(value.view());
        assigned = true;
    }
    // Also the result when all the parts named were locked. It overwrites only a -1, since nothing
    // was assigned to A.
    if (!assigned) lengths[0] = -10;
}
