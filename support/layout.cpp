/*
 * Writes values to text lines, and reads them back from a line, as directed by Fortran-style
 * format texts. Parser turns a layout text into a tree of Nodes, which cached_layout() keeps under
 * that text; run() steps through the tree with walk() and hands the items to a sink. Writer is the
 * sink that builds lines, Reader takes columns from a line, and Checker is a dry run for Writer. A
 * bad layout or an item of the wrong kind stops the program, except in fmt_lines_checked(), which
 * returns false; bad data in a line being read gives a status.
 */
#include "support/layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "support/abort.h"

namespace {

// The kinds of layout item. A, I, F, E and G each use up one value; the others place text, move
// the column, end the line, group items or, for BN, do nothing.
enum class Op : uint8_t { Text, A, I, F, E, G, X, T, TL, TR, Slash, BN, Group };

struct Node {
    Op op = Op::Text;
    int repeat = 1;
    int w = 0;   // field width (A: 0 = the item's own length); columns of X/TL/TR; column of T
    int d = 0;   // decimals (F), significant digits (E, G)
    int m = -1;  // least digits of Iw.m, -1 when not given
    std::string text;
    std::vector<Node> children;
};

struct Layout {
    // An owned copy, since a cached layout outlives the caller's text and run() and the sinks
    // still need it for messages.
    std::string source;
    std::vector<Node> top;
    // Index in top of the last group, or 0 when there is none: (I5,2(F6.1)) starts again at
    // 2(F6.1), repeat count included.
    std::size_t reversion = 0;  // where the layout starts again when items are left
};

[[noreturn]] void layout_fault(std::string_view layout, std::string_view why) {
    std::fprintf(stderr, "Layout error: %.*s in layout \"%.*s\"\n", static_cast<int>(why.size()),
                 why.data(), static_cast<int>(layout.size()), layout.data());
    std::fflush(stderr);
    ABORT();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// ---------------------------------------------------------------------------
// Parsing

class Parser {
public:
    // checking: a fault is noted (failed()) instead of stopping the program.
    explicit Parser(std::string_view s, bool checking = false) : s_(s), checking_(checking) {}
    bool failed() const { return failed_; }

    Layout parse() {
        Layout lay;
        lay.source = std::string(s_);
        skip_blanks();
        if (peek() != '(') fail("no opening parenthesis");
        ++p_;
        lay.top = parse_list();
        skip_blanks();
        if (p_ != s_.size()) fail("text after the closing parenthesis");
        for (std::size_t i = 0; i < lay.top.size(); ++i) {
            if (lay.top[i].op == Op::Group) lay.reversion = i;
        }
        return lay;
    }

private:
    // A checking parse notes the fault and goes to the end of the text, from
    // where every step ends at once.
    void fail(std::string_view why) {
        if (!checking_) layout_fault(s_, std::string(why) + " at column " + std::to_string(p_ + 1));
        failed_ = true;
        p_ = s_.size();
    }
    // NUL stands for the end of the text, even when p_ has been stepped past it after a noted
    // fault, so callers need no bounds test of their own.
    char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
    void skip_blanks() {
        while (p_ < s_.size() && s_[p_] == ' ') ++p_;
    }

    // Digits, blanks among them ignored ("T 5" is T5).
    int number() {
        skip_blanks();
        if (!is_digit(peek())) fail("number expected");
        int n = 0;
        while (is_digit(peek())) {
            n = n * 10 + (s_[p_++] - '0');
            if (n > 100000) fail("number too large");
            skip_blanks();
        }
        return n;
    }

    // Items after an opening parenthesis, up to and including its closing one.
    std::vector<Node> parse_list() {
        std::vector<Node> nodes;
        skip_blanks();
        if (peek() == ')') {
            ++p_;
            return nodes;
        }
        for (;;) {
            nodes.push_back(parse_item());
            // Without this a checking parse would loop for good at the end of the text, adding
            // nodes.
            if (failed_) return nodes;
            skip_blanks();
            // A slash needs no comma on either side, so (I3/I3) parses like (I3,/,I3).
            const char c = peek();
            if (c == ',') {
                ++p_;
            } else if (c == ')') {
                ++p_;
                return nodes;
            } else if (c != '/' && nodes.back().op != Op::Slash) {
                fail(c == '\0' ? "missing closing parenthesis" : "comma expected");
            }
        }
    }

    std::string quoted() {
        const char q = s_[p_++];
        std::string t;
        for (;;) {
            if (p_ >= s_.size()) {
                fail("unterminated text");
                return t;
            }
            const char c = s_[p_++];
            if (c != q) {
                t += c;
            } else if (peek() == q) {
                // A doubled quote stands for one quote character: 'it''s' gives it's.
                t += q;
                ++p_;
            } else {
                return t;
            }
        }
    }

    Node parse_item() {
        skip_blanks();
        Node n;
        const int count = is_digit(peek()) ? number() : -1;
        skip_blanks();
        const char c = upper(peek());
        const auto no_count = [&] {
            if (count >= 0) fail("count not allowed here");
        };
        const auto width = [&] {
            const int w = number();
            if (w < 1) fail("field width 0");
            return w;
        };
        if (c == '(') {
            ++p_;
            n.op = Op::Group;
            n.children = parse_list();
        } else if (c == '\'' || c == '"') {
            no_count();
            n.op = Op::Text;
            n.text = quoted();
        } else if (c == '/') {
            ++p_;
            n.op = Op::Slash;
        } else if (c == 'X') {
            ++p_;
            n.op = Op::X;
            // The count of X is its width, not a repeat, so the item returns before the count
            // tests below: 5X is one move of 5, and 0X is a move of 0.
            n.w = count < 0 ? 1 : count;
            return n;
        } else if (c == 'T') {
            ++p_;
            no_count();
            n.op = Op::T;
            // The second letter must follow T directly. TL and TR may move by 0, but T names a
            // column counted from 1, and moved() subtracts 1 from it, so column 0 is refused.
            if (upper(peek()) == 'L') n.op = Op::TL;
            if (upper(peek()) == 'R') n.op = Op::TR;
            if (n.op != Op::T) ++p_;
            n.w = number();
            if (n.op == Op::T && n.w < 1) fail("column 0");
        } else if (c == 'B' && p_ + 1 < s_.size() && upper(s_[p_ + 1]) == 'N') {
            p_ += 2;
            no_count();
            n.op = Op::BN;
        } else if (c == 'A') {
            ++p_;
            n.op = Op::A;
            if (is_digit(peek())) n.w = width();
        } else if (c == 'I') {
            ++p_;
            n.op = Op::I;
            n.w = width();
            if (peek() == '.') {
                ++p_;
                n.m = number();
                if (n.m > n.w) fail("more digits than the field width");
            }
        } else if (c == 'F' || c == 'E' || c == 'G') {
            ++p_;
            n.op = c == 'F' ? Op::F : c == 'E' ? Op::E : Op::G;
            n.w = width();
            if (peek() != '.') fail("decimals expected");
            ++p_;
            n.d = number();
            // significant() asks printf for d - 1 decimals, so d must be at least 1.
            if (n.op != Op::F && n.d < 1) fail("no significant digits");
        } else {
            fail(c == '\0' ? "missing closing parenthesis" : "unknown item");
        }
        if (count == 0) fail("count 0");
        if (count > 0) n.repeat = count;
        return n;
    }

    std::string_view s_;
    std::size_t p_ = 0;
    bool checking_ = false;
    bool failed_ = false;
};

// Parsed layouts by their text. The program uses a few dozen distinct layouts;
// the bound only guards against a caller building endless new ones.
const Layout& cached_layout(std::string_view text) {
    static std::map<std::string, Layout, std::less<>> cache;
    if (const auto it = cache.find(text); it != cache.end()) return it->second;
    // Clearing destroys the stored layouts and with them the references handed out before, so a
    // caller may hold one only through a single write or read.
    if (cache.size() >= 500) cache.clear();
    return cache.emplace(std::string(text), Parser(text).parse()).first->second;
}

// ---------------------------------------------------------------------------
// Walking a layout: the order of items, repeats, groups, new lines, the stop
// when items run out and the restart when items are left. A sink does the
// work for each item:
//   more()            items are left
//   used()            items taken so far
//   data(node)        takes the next item; false stops the walk
//   text(node), move(node)
//   newline()         false stops the walk

template <class Sink>
bool walk(std::span<const Node> nodes, Sink& sink) {
    for (const Node& n : nodes) {
        for (int r = 0; r < n.repeat; ++r) {
            switch (n.op) {
                case Op::Group:
                    if (!walk(std::span<const Node>(n.children), sink)) return false;
                    break;
                case Op::A:
                case Op::I:
                case Op::F:
                case Op::E:
                case Op::G:
                    // Running out of items is noticed on reaching a field, so a text before that
                    // field is still written: (I3,' of',I3) with the one value 5 gives "  5 of".
                    if (!sink.more() || !sink.data(n)) return false;
                    break;
                case Op::Slash:
                    if (!sink.newline()) return false;
                    break;
                case Op::Text:
                    sink.text(n);
                    break;
                case Op::X:
                case Op::T:
                case Op::TL:
                case Op::TR:
                    sink.move(n);
                    break;
                // Blanks in number fields are dropped by squeeze() whether or not BN is given.
                case Op::BN:
                    break;
            }
        }
    }
    return true;
}

template <class Sink>
void run(const Layout& lay, Sink& sink) {
    std::span<const Node> from(lay.top);
    for (;;) {
        const std::size_t before = sink.used();
        if (!walk(from, sink) || !sink.more()) return;
        // A pass that took no item would repeat for good, so it faults instead; ('x') with a value
        // to write ends here.
        if (sink.used() == before) layout_fault(lay.source, "no data item for the values left");
        // Reader answers false here, as items are still left, so a read does not go past its one
        // line; Writer starts a new line and goes on.
        if (!sink.newline()) return;
        from = std::span<const Node>(lay.top).subspan(lay.reversion);
    }
}

// The 0-based column after nX, Tn, TLn or TRn from column pos.
std::size_t moved(std::size_t pos, const Node& n) {
    const auto w = static_cast<std::size_t>(n.w);
    switch (n.op) {
        case Op::T: return w - 1;
        // Stops at the first column instead of wrapping the unsigned position: from 10, TL4 gives
        // 6 and TL12 gives 0.
        case Op::TL: return pos > w ? pos - w : 0;
        default: return pos + w;
    }
}

std::string_view op_name(Op op) {
    switch (op) {
        case Op::A: return "A";
        case Op::I: return "I";
        case Op::F: return "F";
        case Op::E: return "E";
        case Op::G: return "G";
        default: return "?";
    }
}

[[noreturn]] void mismatch(std::string_view layout, std::size_t item, std::string_view kind, Op op) {
    layout_fault(layout, "item " + std::to_string(item + 1) + " is " + std::string(kind) +
                             ", which " + std::string(op_name(op)) + " cannot take");
}

// ---------------------------------------------------------------------------
// Number fields

std::string stars(int w) { return std::string(static_cast<std::size_t>(std::max(w, 0)), '*'); }

// s right-aligned in w columns, or asterisks when it does not fit.
std::string fit(const std::string& s, int w) {
    const auto width = static_cast<std::size_t>(std::max(w, 0));
    if (s.size() > width) return stars(w);
    return std::string(width - s.size(), ' ') + s;
}

std::string printf_double(const char* form, int prec, double a) {
    // The first call measures, the second writes. A large double in %.*f runs to hundreds of
    // digits, so no fixed buffer is used; the extra byte holds the NUL that snprintf adds and is
    // cut off again.
    const int n = std::snprintf(nullptr, 0, form, prec, a);
    std::string buf(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), form, prec, a);
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

// Lets the callers drop the minus sign of a value that rounds to zero: -0.001 in F6.2 is 0.00, not
// -0.00.
bool has_nonzero_digit(std::string_view s) {
    return s.find_first_of("123456789") != std::string_view::npos;
}

std::string edit_special(double v, int w) {
    if (std::isnan(v)) return fit("NaN", w);
    const char* sign = v < 0 ? "-" : "";
    const std::string longer = std::string(sign) + "Infinity";
    // Infinity is written out from width 8, or 9 with a sign; below that Inf is tried, and fit()
    // gives asterisks when even that is too wide.
    if (static_cast<int>(longer.size()) <= w) return fit(longer, w);
    return fit(std::string(sign) + "Inf", w);
}

std::string edit_int(int64_t v, int w, int m) {
    // Negated as unsigned, because the magnitude of the lowest int64_t does not fit the signed
    // type.
    const uint64_t mag = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string digits;
    // Iw.0 of zero is a field of blanks; with m = -1 or m > 0 the 0 is printed. I5.3 of -7 pads to
    // 007 and gives " -007".
    if (!(mag == 0 && m == 0)) digits = std::to_string(mag);
    if (m > 0 && static_cast<int>(digits.size()) < m) {
        digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    }
    return fit((v < 0 ? "-" : "") + digits, w);
}

// Fw.d: decimal rounding of the exact binary value (as printf does).
std::string edit_fixed(double v, int w, int d) {
    if (!std::isfinite(v)) return edit_special(v, w);
    std::string s = printf_double("%.*f", d, std::fabs(v));
    if (d == 0) s += '.';
    const bool neg = std::signbit(v) && has_nonzero_digit(s);
    // The zero before the point is left out when the field has no room for it.
    if (d > 0 && s[0] == '0' && static_cast<int>(s.size()) + (neg ? 1 : 0) > w) s.erase(0, 1);
    // For example -0.5 in F4.2 has lost its zero by now, as -0.50 needs 5 columns, and -.50 fills
    // the 4.
    return fit((neg ? "-" : "") + s, w);
}

// Digits of |v| rounded to d significant digits, and the decimal exponent k
// of the form 0.ddd x 10**k (k = 0 for zero).
void significant(double v, int d, std::string& digits, int& k) {
    // Through printf zero would get k = 1 from its exponent 0; the separate case gives 0.000E+00
    // instead.
    if (v == 0) {
        digits.assign(static_cast<std::size_t>(d), '0');
        k = 0;
        return;
    }
    const std::string e = printf_double("%.*e", d - 1, std::fabs(v));  // D.DDDDe+XX
    const std::size_t epos = e.find('e');
    // Skips the point at index 1, which printf leaves out when d is 1. 123.456 with d = 4 gives
    // 1.235e+02, so digits is 1235 and k is 2 + 1 = 3, as in 0.1235E+03.
    digits = e.substr(0, 1) + (d > 1 ? e.substr(2, epos - 2) : std::string());
    k = std::atoi(e.c_str() + epos + 1) + 1;
}

// Ew.d: 0.ddddE+xx, or 0.dddd+xxx for exponents beyond two digits.
std::string edit_exp(double v, int w, int d) {
    if (!std::isfinite(v)) return edit_special(v, w);
    std::string digits;
    int k = 0;
    significant(v, d, digits, k);
    const int ak = std::abs(k);
    if (ak > 999) return stars(w);
    char ex[8];
    std::snprintf(ex, sizeof ex, ak <= 99 ? "E%c%02d" : "%c%03d", k < 0 ? '-' : '+', ak);
    const bool neg = std::signbit(v) && has_nonzero_digit(digits);
    std::string s = "0." + digits + ex;
    // 12345 in E10.3 gives " 0.123E+05"; in E8.3 the leading zero goes and .123E+05 fills the
    // field.
    if (static_cast<int>(s.size()) + (neg ? 1 : 0) > w) s.erase(0, 1);
    return fit((neg ? "-" : "") + s, w);
}

// Gw.d: F form with d significant digits and 4 trailing blanks when the value
// rounds into [0.1, 10**d) (zero included), else Ew.d. The choice is made on
// the rounded value, so 0.09999999 prints as 0.100000 and 999999.95 (G14.6)
// in exponent form.
std::string edit_general(double v, int w, int d) {
    if (!std::isfinite(v)) return edit_special(v, w);
    std::string digits;
    int k = 0;
    significant(v, d, digits, k);
    if (v != 0 && (k < 0 || k > d)) return edit_exp(v, w, d);
    if (w <= 4) return stars(w);
    // The four blanks take the place of an exponent, so both forms line up in a column. 123.456 in
    // G12.4 has k = 3 and is printed as F8.1, "   123.5", and four blanks. Zero has k = 0 but
    // takes d - 1 decimals, one fewer than the general rule would give.
    return edit_fixed(v, w - 4, v == 0 ? d - 1 : d - k) + "    ";
}

std::string edit_text(std::string_view t, int w) {
    if (w == 0) return std::string(t);
    const auto width = static_cast<std::size_t>(w);
    // A text that is too long keeps its front: ABCDE in A3 is ABC, while AB in A3 is " AB".
    // Reading keeps the end instead, see read_text().
    if (t.size() >= width) return std::string(t.substr(0, width));
    return std::string(width - t.size(), ' ') + std::string(t);
}

// ---------------------------------------------------------------------------
// Writing

class Writer {
public:
    Writer(const Layout& lay, std::span<const LayoutItem> items) : lay_(lay), items_(items) {}

    bool more() const { return next_ < items_.size(); }
    std::size_t used() const { return next_; }

    bool data(const Node& n) {
        const std::size_t index = next_++;
        put(std::visit([&](const auto& v) { return edit(n, index, v); }, items_[index]));
        return true;
    }
    void text(const Node& n) { put(n.text); }
    // Moves the column alone; the line grows when something is put there, so a trailing 5X adds no
    // blanks.
    void move(const Node& n) { pos_ = moved(pos_, n); }
    bool newline() {
        lines_.push_back(std::move(line_));
        line_.clear();
        pos_ = 0;
        return true;
    }
    std::vector<std::string> finish() {
        // The line in progress is added even when empty, so a write yields at least one line.
        // lines_ is given away, so call this once, at the end.
        lines_.push_back(std::move(line_));
        return std::move(lines_);
    }

private:
    void put(std::string_view s) {
        if (line_.size() < pos_) line_.resize(pos_, ' ');
        // Overwrites what T or TL went back over and appends the rest: ABCDEF, TL4, then xy gives
        // ABxyEF, with the next column after the y.
        line_.replace(pos_, std::min(s.size(), line_.size() - pos_), s);
        pos_ += s.size();
    }

    std::string edit(const Node& n, std::size_t index, int64_t v) const {
        switch (n.op) {
            case Op::I: return edit_int(v, n.w, n.m);
            case Op::G: return edit_int(v, n.w, -1);
            case Op::F:
            case Op::E: return edit(n, index, static_cast<double>(v));
            default: mismatch(lay_.source, index, "an integer", n.op);
        }
    }
    std::string edit(const Node& n, std::size_t index, double v) const {
        switch (n.op) {
            case Op::F: return edit_fixed(v, n.w, n.d);
            case Op::E: return edit_exp(v, n.w, n.d);
            case Op::G: return edit_general(v, n.w, n.d);
            default: mismatch(lay_.source, index, "a real", n.op);
        }
    }
    std::string edit(const Node& n, std::size_t index, std::string_view v) const {
        if (n.op != Op::A && n.op != Op::G) mismatch(lay_.source, index, "a text", n.op);
        return edit_text(v, n.w);
    }

    const Layout& lay_;
    std::span<const LayoutItem> items_;
    std::size_t next_ = 0;
    std::vector<std::string> lines_;
    std::string line_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Reading

// The field without its blanks.
std::string squeeze(std::string_view field) {
    std::string s;
    for (const char c : field) {
        if (c != ' ') s += c;
    }
    return s;
}

template <class T>
bool read_int(std::string_view field, T& out) {
    const std::string s = squeeze(field);
    // A blank field reads as 0, so a line that ends early gives zeros for the number fields after
    // its end.
    if (s.empty()) {
        out = 0;
        return true;
    }
    const std::size_t first = s[0] == '+' || s[0] == '-' ? 1 : 0;
    // Checked here since from_chars would stop quietly at a stray character, such as the x in 12x;
    // a lone sign fails too.
    if (first == s.size() || !std::all_of(s.begin() + first, s.end(), is_digit)) return false;
    T v = 0;
    // from_chars does not take a plus sign, so it is stepped over.
    const auto r = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    out = v;
    return true;
}

// [sign] digits [. digits] [exponent]; without a point the last d digits are
// decimals. The exponent is E, D (either case) or a sign, then digits.
template <class T>
bool read_real(std::string_view field, int d, T& out) {
    const std::string s = squeeze(field);
    if (s.empty()) {
        out = 0;
        return true;
    }
    std::size_t i = 0;
    std::string mant;
    if (s[i] == '+' || s[i] == '-') {
        if (s[i] == '-') mant += '-';
        ++i;
    }
    bool point = false;
    int ndigits = 0;
    for (; i < s.size(); ++i) {
        if (is_digit(s[i])) {
            mant += s[i];
            ++ndigits;
        } else if (s[i] == '.' && !point) {
            mant += '.';
            point = true;
        } else {
            break;
        }
    }
    if (ndigits == 0) return false;
    long exp = 0;
    if (i < s.size()) {
        // A sign directly after the digits begins the exponent and is left for read_int(): 1.5-3
        // is 1.5E-3.
        const char c = upper(s[i]);
        if (c == 'E' || c == 'D') ++i;
        else if (c != '+' && c != '-') return false;
        // read_int() takes an empty text as 0, so 1.5E with nothing after it is caught by the test
        // of i.
        if (!read_int(std::string_view(s).substr(i), exp) || i == s.size()) return false;
        if (std::labs(exp) > 100000) return false;
    }
    // 12345 in F5.2 becomes 12345e-2, or 123.45. A written exponent adds in, so 15E3 with d = 1 is
    // 15e2, or 1500. A point in the field overrides d.
    if (!point) exp -= d;
    const std::string text = mant + "e" + std::to_string(exp);
    T v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reports too small and too large alike, so a wider type tells them apart: for a
    // float, 1E-50 gives zero and 1E50 fails.
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for T reads as zero; too large is a failure.
        long double wide = 0;
        const auto rw = std::from_chars(text.data(), text.data() + text.size(), wide);
        if (rw.ec != std::errc() || std::fabs(wide) >= 1) return false;
        out = mant[0] == '-' ? -T{0} : T{0};
        return true;
    }
    if (r.ec != std::errc()) return false;
    out = v;
    return true;
}

// Aw into a text of length n: the last n characters of a wider field, a
// narrower one blank-filled on the right.
void read_text(std::string_view field, std::span<char> out) {
    // ABCDE into 3 characters gives CDE, and AB gives "AB ". The longer field is cut first, so the
    // copy cannot run past out.
    if (field.size() >= out.size()) field = field.substr(field.size() - out.size());
    std::fill(std::copy(field.begin(), field.end(), out.begin()), out.end(), ' ');
}

class Reader {
public:
    Reader(const Layout& lay, std::string_view line, std::span<const LayoutReadItem> out)
        : lay_(lay), line_(line), out_(out) {}

    bool more() const { return next_ < out_.size(); }
    std::size_t used() const { return next_; }
    int status() const { return status_; }

    bool data(const Node& n) {
        const std::size_t index = next_++;
        const LayoutReadItem& target = out_[index];
        std::size_t w = static_cast<std::size_t>(n.w);
        if (n.op == Op::A && w == 0) {
            // Plain A takes as many columns as the target text is long; a number target keeps w =
            // 0 and is refused in read().
            if (const auto* t = std::get_if<std::span<char>>(&target)) w = t->size();
        }
        const std::string_view field = take(w);
        const bool ok = std::visit([&](auto to) { return read(n, index, field, to); }, target);
        if (!ok) status_ = kLayoutBadField;
        return ok;
    }
    void text(const Node&) { layout_fault(lay_.source, "a quoted text in a layout used for reading"); }
    void move(const Node& n) { pos_ = moved(pos_, n); }
    bool newline() {
        // There is one line to read from, so a new line with items left ends the read; a slash
        // after the last item is let through.
        if (more()) {
            status_ = kLayoutLineEnd;
            return false;
        }
        return true;
    }

private:
    // The next w columns; columns past the end of the line are blanks.
    std::string_view take(std::size_t w) {
        // The view returned points to field_ and lasts until the next take(). For the line ABC
        // with pos_ 1 and w 4 it is "BC  ".
        field_.assign(w, ' ');
        if (pos_ < line_.size()) {
            const std::string_view part = line_.substr(pos_, w);
            std::copy(part.begin(), part.end(), field_.begin());
        }
        pos_ += w;
        return field_;
    }

    template <class T>
    bool read(const Node& n, std::size_t index, std::string_view field, T* target) const {
        if constexpr (std::is_integral_v<T>) {
            if (n.op != Op::I && n.op != Op::G) mismatch(lay_.source, index, "an integer", n.op);
            return read_int(field, *target);
        } else {
            if (n.op == Op::I || n.op == Op::A) mismatch(lay_.source, index, "a real", n.op);
            return read_real(field, n.d, *target);
        }
    }
    bool read(const Node& n, std::size_t index, std::string_view field, std::span<char> target) const {
        if (n.op != Op::A && n.op != Op::G) mismatch(lay_.source, index, "a text", n.op);
        read_text(field, target);
        return true;
    }

    const Layout& lay_;
    std::string_view line_;
    std::span<const LayoutReadItem> out_;
    std::size_t next_ = 0;
    std::size_t pos_ = 0;
    std::string field_;
    int status_ = 0;
};

}  // namespace

namespace {

// Walks a layout over items as writing would, noting instead of stopping
// when an item goes to a field that cannot take it.
class Checker {
public:
    explicit Checker(std::span<const LayoutItem> items) : items_(items) {}
    bool more() const { return next_ < items_.size(); }
    std::size_t used() const { return next_; }
    bool data(const Node& n) {
        const LayoutItem& item = items_[next_++];
        const bool text = std::holds_alternative<std::string_view>(item);
        const bool number = n.op == Op::F || n.op == Op::E || n.op == Op::G ||
                            (n.op == Op::I && std::holds_alternative<int64_t>(item));
        // These rules must match Writer::edit(): a text goes to A or G, a real to F, E or G, an
        // integer to those three or I. If the two drift apart, fmt_lines() can stop the program
        // after this check has passed.
        ok_ = text ? n.op == Op::A || n.op == Op::G : number;
        return ok_;
    }
    void text(const Node&) {}
    void move(const Node&) {}
    bool newline() { return true; }
    bool ok() const { return ok_; }

private:
    std::span<const LayoutItem> items_;
    std::size_t next_ = 0;
    bool ok_ = true;
};

}  // namespace

bool fmt_lines_checked(std::string_view layout, std::span<const LayoutItem> items, std::vector<std::string>& lines) {
    lines.clear();
    // A parser of its own, so that a fault is noted; the one in cached_layout() would stop the
    // program.
    Parser parser(layout, true);
    const Layout lay = parser.parse();
    if (parser.failed()) return false;
    Checker checker(items);
    std::span<const Node> from(lay.top);
    // The same steps as run(), but a pass that takes no item returns false where run() would
    // fault.
    for (;;) {
        const std::size_t before = checker.used();
        // walk() gives false both for a bad item and for items running out; ok() tells which.
        if (!walk(from, checker)) {
            if (!checker.ok()) return false;
            break;
        }
        if (!checker.more()) break;
        if (checker.used() == before) return false;
        from = std::span<const Node>(lay.top).subspan(lay.reversion);
    }
    lines = fmt_lines(layout, items);
    return true;
}

std::vector<std::string> fmt_lines(std::string_view layout, std::span<const LayoutItem> items) {
    const Layout& lay = cached_layout(layout);
    Writer writer(lay, items);
    run(lay, writer);
    return writer.finish();
}

// Free-form numbers: integers I12, reals G15.7 (7 significant digits, enough
// for single precision). Every free-form line of the program uses these.
std::string free_line_items(std::span<const LayoutItem> items) {
    if (items.empty()) return {};
    // Texts are added without padding, numbers in their fixed widths: 5 and then ab gives twelve
    // blanks and 5ab.
    std::string line = " ";
    for (const LayoutItem& item : items) {
        if (const auto* i = std::get_if<int64_t>(&item)) {
            line += edit_int(*i, 12, -1);
        } else if (const auto* r = std::get_if<double>(&item)) {
            line += edit_general(*r, 15, 7);
        } else {
            line += std::get<std::string_view>(item);
        }
    }
    return line;
}

int read_fmt_items(std::string_view layout, std::string_view line,
                   std::span<const LayoutReadItem> out) {
    const Layout& lay = cached_layout(layout);
    Reader reader(lay, line, out);
    run(lay, reader);
    // 0, kLayoutBadField or kLayoutLineEnd; the items before the stop already hold their new
    // values.
    return reader.status();
}
