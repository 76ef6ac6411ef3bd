// A write never follows a damaged word. One word of an otherwise sound file
// is changed, then one write that follows it is made: a regular series
// stored over its block, or in place, a new pathname (into a bin with room,
// into a new bin, along a chain of bins), an irregular series and a paired
// table stored over theirs. The write fails with the damaged-file error (or
// the file is not opened at all), nothing reaches the file (its bytes are
// the same), and every record reads as it did before the write. A second
// table gives more words every value of a list, before a write or a read
// (GET of a regular and an irregular series, CATALOG): a write fails with
// nothing written or is written right, judged by a reader of the layout
// apart from the store's code; a read fails with an error line or gives
// what the sound file gives. A random fuzz damages several words at once.
// No check refuses a sound file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "catalog_text.h"
#include "krd/kinds/catfmt.h"
#include "krd/kinds/catmake.h"
#include "krd/kinds/itsread.h"
#include "krd/kinds/itsstore.h"
#include "krd/kinds/movbk.h"
#include "krd/kinds/paired.h"
#include "krd/kinds/rtsread.h"
#include "krd/kinds/rtsstore.h"
#include "krd/store/file_records.h"
#include "krd/store/layout.h"
#include "krd/store/recio_fixture.h"
#include "support/dates.h"
#include "support/units.h"

namespace {

using dirtest::Table;
using reciotest::Parts;

constexpr int32_t kMaxHash = 8;  // the file's size class 1
constexpr std::string_view kReg = "/DMG/REG/FLOW//1HOUR/OBS/";
constexpr std::string_view kRegBlock = "/DMG/REG/FLOW/01JAN2000/1HOUR/OBS/";
constexpr std::string_view kRegFeb = "/DMG/REG/FLOW/01FEB2000/1HOUR/OBS/";
constexpr std::string_view kRegMar = "/DMG/REG/FLOW/01MAR2000/1HOUR/OBS/";
constexpr std::string_view kOther = "/DMG/OTHER/FLOW//1DAY/OBS/";
constexpr std::string_view kOtherBlock = "/DMG/OTHER/FLOW/01JAN2000/1DAY/OBS/";
constexpr std::string_view kIrr = "/DMG/IRR/STAGE//IR-MONTH/OBS/";
constexpr std::string_view kIrrBlock = "/DMG/IRR/STAGE/01JAN2000/IR-MONTH/OBS/";
constexpr std::string_view kPaired = "/DMG/PD/STAGE-FLOW///RATING/";

int32_t hash_of(std::string_view path) {
    int32_t h = 0;
    ZHASH(path, static_cast<int32_t>(path.size()), kMaxHash, h);
    return h;
}

// The writes a damaged word may meet, and the reads.
enum class Op { RegRewrite, RegInPlace, NewPath, NewBin, Chained, Irregular, Paired, RegThree, GetRegular,
                GetIrregular, Catalog };
bool is_read(Op op) { return op == Op::GetRegular || op == Op::GetIrregular || op == Op::Catalog; }

const char* op_name(Op op) {
    switch (op) {
        case Op::RegRewrite: return "regular series stored over its block";
        case Op::RegInPlace: return "regular series stored in place";
        case Op::NewPath: return "new pathname into a bin with room";
        case Op::NewBin: return "new pathname taking a bin";
        case Op::Chained: return "new pathname along a chain of bins";
        case Op::Irregular: return "irregular series stored over its block";
        case Op::Paired: return "paired table stored over it, moving";
        case Op::RegThree: return "regular series stored over three blocks";
        case Op::GetRegular: return "GET of the regular series";
        case Op::GetIrregular: return "GET of the irregular series";
        case Op::Catalog: return "CATALOG";
    }
    return "";
}

// The records a write changes.
std::vector<std::string> written_by(Op op, std::string_view new_path, std::string_view new_bin_path,
                                    std::string_view chained_path) {
    switch (op) {
        case Op::RegRewrite:
        case Op::RegInPlace: return {std::string(kRegBlock)};
        case Op::RegThree: return {std::string(kRegBlock), std::string(kRegFeb), std::string(kRegMar)};
        case Op::NewPath: return {std::string(new_path)};
        case Op::NewBin: return {std::string(new_bin_path)};
        case Op::Chained: return {std::string(chained_path)};
        case Op::Irregular: return {std::string(kIrrBlock)};
        case Op::Paired: return {std::string(kPaired)};
        default: return {};
    }
}

// Where a record lies in the sound file.
struct Place {
    int32_t info = 0;  // INFO block
    int32_t npw = 0;
    int32_t entry = 0;  // word 1 of its bin entry
};

// What the tests locate in the sound file.
struct Sound {
    std::map<std::string, Place, std::less<>> places;
    std::vector<std::string> paths;  // every record, to read back
    std::string new_path, new_bin_path, chained_path;
    int32_t chain_first_bin = 0;  // first bin of a hash code with two bins
    int32_t fsize = 0, next_bin = 0, lock_record = 0;
    int32_t last_info = 0;  // the INFO block placed last, after the blocks of bins
};

struct Row;

class DamagedWrite : public reciotest::RecioTest {
protected:
    // Each case of a table: a copy of the row's sound file, named "caseN",
    // with the row's word given each of the row's values other than the
    // sound one, for each of the row's operations; `run` gets the copy's
    // name, the row, the operation and the case's description. The copy is
    // removed after.
    void each_case(const std::vector<Row>& table, const std::map<bool, Sound>& sounds,
                   const std::function<void(const std::string&, const Row&, Op, const std::string&)>& run);

    // The file the cases start from: class 1 (8 hash codes, 4 bins a block).
    // With full_block, the current block of bins is used up (no bin left),
    // so the next bin taken links a new block to it.
    Sound make_sound(const std::string& name, bool full_block) {
        Table& t = open(name, 1);
        std::vector<float> hourly(48), daily(10), stage{1.5f, 2.5f, 3.5f};
        for (std::size_t k = 0; k < hourly.size(); ++k) hourly[k] = static_cast<float>(k);
        for (std::size_t k = 0; k < daily.size(); ++k) daily[k] = static_cast<float>(100 + k);
        EXPECT_EQ(store_regular(t, kReg, hourly, 0), 0);
        std::vector<float> later(24 * (29 + 31));
        for (std::size_t k = 0; k < later.size(); ++k) later[k] = static_cast<float>(1000 + k);
        EXPECT_EQ(store_regular(t, kReg, later, 0, "01FEB2000"), 0);
        EXPECT_EQ(store_regular(t, kOther, daily, 0, "01JAN2000"), 0);
        const int32_t base = YMDDAY(2000, 1, 1);
        int32_t status = -1;
        ZSITS(t, kIrr, std::vector<int32_t>{60, 120, 180}, stage, 3, base, {}, false, "FEET", "INST-VAL", {}, 0, 0,
              status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(store_paired(t, 4), 0);

        Sound s;
        s.paths = {std::string(kRegBlock), std::string(kOtherBlock), std::string(kIrrBlock), std::string(kPaired),
                   std::string(kRegFeb), std::string(kRegMar)};
        std::vector<int32_t> used;
        for (const std::string& p : s.paths) used.push_back(hash_of(p));
        // Fillers: a hash code whose entries need two bins, and a code
        // left without any.
        const int32_t chain = hash_of(kRegBlock) % kMaxHash + 1;
        used.push_back(chain);
        std::vector<std::string> of_chain, of_free;
        for (int k = 0; of_chain.size() < 9 || s.new_bin_path.empty(); ++k) {
            const std::string p = "/DMG/FILLER/LOCATION-" + std::to_string(k) + "/01JAN2000/1DAY/OBS/";
            const int32_t h = hash_of(p);
            if (h == chain) of_chain.push_back(p);
            else if (std::find(used.begin(), used.end(), h) == used.end() && s.new_bin_path.empty()) s.new_bin_path = p;
        }
        s.chained_path = of_chain.back();
        of_chain.pop_back();
        for (const std::string& p : of_chain) {
            Parts fill = reciotest::parts(0, 0, 0, 20, 7);
            EXPECT_EQ(put(t, p, fill), 0) << p;
            s.paths.push_back(p);
        }
        for (int k = 0; s.new_path.empty(); ++k) {
            const std::string p = "/DMG/NEW/LOCATION-" + std::to_string(k) + "/01JAN2000/1DAY/OBS/";
            if (hash_of(p) == hash_of(kRegBlock)) s.new_path = p;
        }
        // More bins of the chain's code, until none is left in the block.
        for (int k = 0; full_block && root(t, ROOT_BINLEFT) != 0 && k < 1000; ++k) {
            const std::string p = "/DMG/MORE/LOCATION-" + std::to_string(k) + "/01JAN2000/1DAY/OBS/";
            if (hash_of(p) != chain || p == s.chained_path) continue;
            Parts fill = reciotest::parts(0, 0, 0, 20, 9);
            EXPECT_EQ(put(t, p, fill), 0) << p;
            s.paths.push_back(p);
        }
        EXPECT_EQ(root(t, ROOT_BINLEFT) == 0, full_block);
        EXPECT_GT(root(t, ROOT_OVERFL), 0);

        for (const std::string& p : s.paths) {
            EXPECT_TRUE(find(t, p)) << p;
            const int32_t npw = krd_words(static_cast<int32_t>(p.size()));
            s.places[p] = {ifl(t, IFL_INFADR), npw, ifl(t, IFL_BINADR) + ifl(t, IFL_BINPOS) - 1};
            s.last_info = std::max(s.last_info, ifl(t, IFL_INFADR));
        }
        s.fsize = root(t, ROOT_FSIZE);
        s.next_bin = root(t, ROOT_NEXTBIN);
        s.lock_record = krd_record_start(krd_lock_record(root(t, ROOT_KTABLE), root(t, ROOT_MAXHASH)));
        close(t);
        s.chain_first_bin = disk_word(name, kKrdHashBase + chain);
        EXPECT_NE(disk_word(name, s.chain_first_bin + BIN_CONT - 1), 0);
        return s;
    }

    static int32_t store_regular(Table& t, std::string_view path, const std::vector<float>& v, int32_t plan,
                                 std::string_view date = "01JAN2000", std::string_view time = "0100") {
        int32_t status = -99;
        ZSRTS(t, path, date, time, static_cast<int32_t>(v.size()), v, {}, false, "CFS", "INST-VAL", {}, 0, plan, 0,
              0.0f, false, false, 0, status);
        return status;
    }
    static int32_t store_paired(Table& t, int32_t nord) {
        std::vector<float> v(static_cast<std::size_t>(2 * nord));
        for (std::size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(k);
        int32_t status = -99;
        ZSPDSP(t, kPaired, nord, 1, 1, "FEET", "STAGE", "CFS", "FLOW", v, {}, false, {}, 0, 0, status);
        return status;
    }

    // The write, through the routine the store uses; its status.
    static int32_t write(Table& t, Op op, const Sound& s) {
        std::vector<float> hourly(24, 77.0f);
        switch (op) {
            case Op::RegRewrite: return store_regular(t, kReg, hourly, 2);
            case Op::RegInPlace: return store_regular(t, kReg, hourly, 0);
            case Op::NewPath:
            case Op::NewBin:
            case Op::Chained: {
                Parts p = reciotest::parts(0, 0, 0, 30, 500);
                const std::string& path = op == Op::NewPath ? s.new_path : op == Op::NewBin ? s.new_bin_path : s.chained_path;
                return put(t, path, p);
            }
            case Op::Irregular: {
                int32_t status = -99;
                ZSITS(t, kIrr, std::vector<int32_t>{90, 150}, std::vector<float>{8.0f, 9.0f}, 2, YMDDAY(2000, 1, 1), {},
                      false, "FEET", "INST-VAL", {}, 0, 0, status);
                return status;
            }
            case Op::Paired: return store_paired(t, 40);
            case Op::RegThree: return store_regular(t, kReg, std::vector<float>(700, 33.0f), 0, "31JAN2000", "2300");
            default: break;
        }
        return -1;
    }

    // What a read gives, as text: the GET of the regular series across its
    // first two blocks, of the irregular series' month, or the record lines
    // of a complete catalog.
    std::vector<std::string> read(Table& t, Op op) {
        std::vector<std::string> out;
        const auto add = [&](auto... v) { (out.push_back(std::to_string(v)), ...); };
        if (op == Op::GetRegular) {
            FixedText<64> path(kReg);
            int32_t n = 800, nuhead = 0, offset = 0, jcomp = 0, status = 0;
            std::vector<float> v(800);
            std::vector<int32_t> flags(800), uhead(1);
            bool flags_read = false;
            FixedText<8> units, type;
            ZRRTS(t, path.span(), "01JAN2000", "0100", n, v, flags, false, flags_read, units.span(), type.span(), uhead,
                  0, nuhead, offset, jcomp, status);
            add(n, status);
            for (int32_t k = 0; k < n; ++k) add(v[static_cast<std::size_t>(k)]);
            out.emplace_back(units.view());
        } else if (op == Op::GetIrregular) {
            const int32_t base = YMDDAY(2000, 1, 1);
            std::vector<int32_t> times(100), flags(100), uhead(1);
            std::vector<float> v(100);
            int32_t n = 0, ibdate = 0, nuhead = 0, status = 0;
            bool flags_found = false;
            FixedText<8> units, type;
            ZRITS(t, kIrr, base, 1, base + 30, 1440, times, v, 100, n, ibdate, flags, false, flags_found, units.span(),
                  type.span(), uhead, 0, nuhead, 0, status);
            add(n, ibdate, status);
            for (int32_t k = 0; k < n; ++k) add(times[static_cast<std::size_t>(k)], v[static_cast<std::size_t>(k)]);
        } else if (op == Op::Catalog) {
            constexpr int kUnit = 62;
            const std::string catalog = file_name("listing.krc");
            const CatalogState saved = CATCOM;
            EXPECT_EQ(unit_open(kUnit, catalog, UnitStatus::Unknown), 0);
            bool condensed = false;
            int32_t count = -1;
            ZCAT(t, kUnit, 0, 0, " ", false, false, condensed, count);
            unit_close(kUnit);
            catalog_lock_close();
            CATCOM = saved;
            const cattest::Lines lines = cattest::file_lines(catalog);
            add(count);
            if (lines.size() > 10) out.insert(out.end(), lines.begin() + 10, lines.end());
            std::filesystem::remove(catalog);
            std::filesystem::remove(catalog_lock_name(catalog));
        }
        return out;
    }

    // Every record as the record interface reads it (its four parts; none
    // when it is not found).
    using Read = std::vector<std::vector<int32_t>>;
    static Read read_all(Table& t, const Sound& s) {
        Read all;
        for (const std::string& p : s.paths) {
            bool found = false;
            const Parts parts = get(t, p, found);
            for (const std::vector<int32_t>* part : {&parts.ihead, &parts.chead, &parts.uhead, &parts.data})
                all.push_back(found ? *part : std::vector<int32_t>{});
        }
        return all;
    }

    std::vector<char> bytes(const std::string& name) const {
        std::ifstream in(file_name(name + ".krd"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// Values a damaged word is given.
enum class Value { OtherInfo, LastInfo, InsideOther, Root, HashTable, LockRecord, PastEnd, Largest, Negative, FreeBin, Plus200,
                   Thousand, Zero, One, PlusOne, MinusOne, Swapped, BinBefore };

int32_t value_of(Value v, const Sound& s, int32_t sound_word) {
    const Place& other = s.places.at(std::string(kOtherBlock));
    switch (v) {
        case Value::OtherInfo: return other.info;
        case Value::LastInfo: return s.last_info;
        case Value::InsideOther: return krd_record_start(krd_record_of(other.info) + 1);  // a record of its data
        case Value::Root: return 1;
        case Value::HashTable: return kKrdHashBase + 1;
        case Value::LockRecord: return s.lock_record;
        case Value::PastEnd: return s.fsize + 100000;
        case Value::Largest: return std::numeric_limits<int32_t>::max();
        case Value::Negative: return -1;
        case Value::FreeBin: return s.next_bin;
        case Value::Plus200: return sound_word + 200;
        case Value::Thousand: return 1000;
        case Value::Zero: return 0;
        case Value::One: return 1;
        case Value::PlusOne: return static_cast<int32_t>(static_cast<uint32_t>(sound_word) + 1u);
        case Value::MinusOne: return static_cast<int32_t>(static_cast<uint32_t>(sound_word) - 1u);
        case Value::Swapped: return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(sound_word)));
        case Value::BinBefore: return s.next_bin - KBINSZ;
    }
    return 0;
}

const char* value_name(Value v) {
    switch (v) {
        case Value::OtherInfo: return "another record's INFO block";
        case Value::LastInfo: return "the last record's INFO block";
        case Value::InsideOther: return "a record boundary inside another record";
        case Value::Root: return "the root";
        case Value::HashTable: return "the hash table";
        case Value::LockRecord: return "the lock record";
        case Value::PastEnd: return "past the end";
        case Value::Largest: return "2147483647";
        case Value::Negative: return "-1";
        case Value::FreeBin: return "a bin still to hand out";
        case Value::Plus200: return "200 more";
        case Value::Thousand: return "1000";
        case Value::Zero: return "0";
        case Value::One: return "1";
        case Value::PlusOne: return "1 more";
        case Value::MinusOne: return "1 less";
        case Value::Swapped: return "its bytes swapped";
        case Value::BinBefore: return "the bin before the next bin";
    }
    return "";
}

constexpr auto kAddresses = std::to_array<Value>({Value::OtherInfo, Value::LastInfo, Value::InsideOther, Value::Root, Value::HashTable,
                                                  Value::LockRecord, Value::PastEnd, Value::Largest, Value::Negative});
constexpr auto kCounters = std::to_array<Value>({Value::Largest, Value::Negative});

// A word of the sound file and the writes that follow it.
struct Row {
    std::string word;
    std::function<int32_t(const Sound&)> address;
    std::vector<Value> values;
    std::vector<Op> ops;
    bool full_block = false;
};

int32_t info_word(const Sound& s, std::string_view path, int k) {
    const Place& p = s.places.at(std::string(path));
    return p.info + p.npw + k - 1;
}
int32_t entry_word(const Sound& s, std::string_view path, int k) {
    const Place& p = s.places.at(std::string(path));
    return p.entry + p.npw + k;
}
std::vector<Value> with(std::span<const Value> a, std::initializer_list<Value> more) {
    std::vector<Value> v(a.begin(), a.end());
    v.insert(v.end(), more);
    return v;
}

std::vector<Row> rows() {
    const auto root_word = [](int n) { return [n](const Sound&) { return n; }; };
    const std::vector<Op> regular{Op::RegRewrite, Op::RegInPlace};
    std::vector<Row> r{
        {"root word 2, records", root_word(ROOT_NREC), {kCounters.begin(), kCounters.end()}, {Op::NewPath, Op::NewBin}},
        {"root word 3, tag counter", root_word(ROOT_TAGCNT), {Value::Negative}, {Op::NewPath}},
        {"root word 6, file size", root_word(ROOT_FSIZE), {kAddresses.begin(), kAddresses.end()},
         {Op::NewPath, Op::NewBin, Op::Paired}},
        {"root word 7, dead words", root_word(ROOT_DEAD), {kCounters.begin(), kCounters.end()},
         {Op::RegRewrite, Op::Irregular, Op::Paired}},
        {"root word 18, bins left", root_word(ROOT_BINLEFT), with(kCounters, {Value::Thousand}), {Op::NewBin}},
        {"root word 18, bins left (block used up)", root_word(ROOT_BINLEFT), {Value::Thousand, Value::Negative},
         {Op::NewBin}, true},
        {"root word 20, first bin", root_word(ROOT_BIN1), {kAddresses.begin(), kAddresses.end()}, {Op::NewPath}},
        {"root word 21, next bin", root_word(ROOT_NEXTBIN), {kAddresses.begin(), kAddresses.end()}, {Op::NewBin}},
        {"root word 21, next bin (block used up)", root_word(ROOT_NEXTBIN), {kAddresses.begin(), kAddresses.end()},
         {Op::NewBin}, true},
        {"root word 38, bins used", root_word(ROOT_BINUSED), {kCounters.begin(), kCounters.end()}, {Op::NewBin}},
        {"root word 39, hash codes used", root_word(ROOT_HASHUSED), {kCounters.begin(), kCounters.end()}, {Op::NewBin}},
        {"root word 40, overflow bins", root_word(ROOT_OVERFL), {kCounters.begin(), kCounters.end()}, {Op::NewBin}},
        {"hash word of the new pathname and the series",
         [](const Sound&) { return kKrdHashBase + hash_of(kRegBlock); }, with(kAddresses, {Value::FreeBin}),
         {Op::NewPath, Op::RegRewrite, Op::RegInPlace}},
        {"hash word of a chain of bins", [](const Sound& s) { return kKrdHashBase + hash_of(s.chained_path); },
         with(kAddresses, {Value::FreeBin}), {Op::Chained}},
        {"continuation word 126 of a chain's first bin",
         [](const Sound& s) { return s.chain_first_bin + BIN_CONT - 1; }, with(kAddresses, {Value::FreeBin}),
         {Op::Chained}},
        {"block link word 127 of the last bin", [](const Sound& s) { return s.next_bin + BIN_NEXTBLK - 1; },
         {Value::OtherInfo, Value::Root, Value::Largest, Value::Negative}, {Op::NewBin}, true},
        {"bin entry's INFO address, regular block",
         [](const Sound& s) { return entry_word(s, kRegBlock, BIN_INFADR); }, {kAddresses.begin(), kAddresses.end()},
         regular},
        {"bin entry's INFO address, irregular block",
         [](const Sound& s) { return entry_word(s, kIrrBlock, BIN_INFADR); }, {kAddresses.begin(), kAddresses.end()},
         {Op::Irregular}},
        {"bin entry's INFO address, paired table", [](const Sound& s) { return entry_word(s, kPaired, BIN_INFADR); },
         {kAddresses.begin(), kAddresses.end()}, {Op::Paired}},
    };
    struct InfoWord {
        int k;
        const char* name;
        bool length;
    };
    constexpr auto kInfoWords = std::to_array<InfoWord>({{INF_DATADR, "data address", false},
                                                         {INF_NDATA, "data length", true},
                                                         {INF_IHADR, "internal-header address", false},
                                                         {INF_NIHEAD, "internal-header length", true},
                                                         {INF_CHADR, "compression-header address", false},
                                                         {INF_UHADR, "user-header address", false},
                                                         {INF_SPARE, "spare words", true}});
    const std::vector<std::pair<std::string_view, std::vector<Op>>> records{
        {kRegBlock, regular}, {kIrrBlock, {Op::Irregular}}, {kPaired, {Op::Paired}}};
    for (const auto& [path, ops] : records) {
        for (const InfoWord& w : kInfoWords) {
            r.push_back({std::string("INFO block's ") + w.name + ", " + std::string(path), [path, w](const Sound& s) { return info_word(s, path, w.k); },
                         w.length ? with(kCounters, {Value::Plus200, Value::OtherInfo}) : with(kAddresses, {}), ops});
        }
    }
    return r;
}

void DamagedWrite::each_case(const std::vector<Row>& table, const std::map<bool, Sound>& sounds,
                             const std::function<void(const std::string&, const Row&, Op, const std::string&)>& run) {
    int cases = 0;  // names the files
    for (const Row& row : table) {
        const Sound& s = sounds.at(row.full_block);
        const std::string source = row.full_block ? "full" : "sound";
        const int32_t address = row.address(s);
        const int32_t sound_word = disk_word(source, address);
        for (const Value v : row.values) {
            const int32_t value = value_of(v, s, sound_word);
            if (value == sound_word) continue;
            for (const Op op : row.ops) {
                const std::string what = row.word + " at " + value_name(v) + " (" + std::to_string(value) + "), " +
                                         op_name(op);
                const std::string name = "case" + std::to_string(++cases);
                std::filesystem::copy_file(file_name(source + ".krd"), file_name(name + ".krd"));
                poke_word(name, address, value);
                run(name, row, op, what);
                messages();
                std::filesystem::remove(file_name(name + ".krd"));
            }
        }
    }
}

TEST_F(DamagedWrite, NoWriteFollowsADamagedWord) {
    const std::map<bool, Sound> sound{{false, make_sound("sound", false)}, {true, make_sound("full", true)}};
    each_case(rows(), sound, [&](const std::string& name, const Row& row, Op op, const std::string& what) {
        const Sound& s = sound.at(row.full_block);
        const std::vector<char> damaged = bytes(name);

        // What the damaged file reads before the write.
        Read before;
        Table probe{};
        int32_t status = 0;
        ZOPEN(probe, file_name(name), status);
        const bool opens = status == 0;
        if (opens) before = read_all(probe, s);
        ZCLOSE(probe);
        messages();

        Table t{};
        ZOPEN(t, file_name(name), status);
        if (!opens) {
            EXPECT_NE(status, 0) << what;
        } else {
            ASSERT_EQ(status, 0) << what;
            const int32_t written = write(t, op, s);
            const std::vector<std::string> lines = messages();
            EXPECT_NE(written, 0) << what;
            EXPECT_TRUE(any_line_has(lines, "KRD Data Base File is Damaged")) << what;
            EXPECT_TRUE(read_all(t, s) == before) << what;
        }
        ZCLOSE(t);
        EXPECT_TRUE(bytes(name) == damaged) << what << ": the file changed";
    });
}

// A file an earlier build cut off an update in (root word 57 set) is
// counted afresh by its next update; when that update is refused for a
// damaged root word that the recount does not follow (the tag counter, the
// bins left, the next bin, the bins used), the recount goes with it: the
// file keeps its bytes, its mark and its counts.
TEST_F(DamagedWrite, ARefusedWriteTakesTheRecountWithIt) {
    const std::map<bool, Sound> sound{{false, make_sound("sound", false)}, {true, make_sound("full", true)}};
    std::vector<Row> table;
    for (Row& row : rows()) {
        const int32_t word = row.address(sound.at(row.full_block));
        if (word == ROOT_TAGCNT || word == ROOT_BINLEFT || word == ROOT_NEXTBIN || word == ROOT_BINUSED)
            table.push_back(std::move(row));
    }
    ASSERT_EQ(table.size(), 6u);
    each_case(table, sound, [&](const std::string& name, const Row&, Op op, const std::string& what) {
        const Sound& s = sound.at(false);
        poke_word(name, ROOT_CUTOFF, 1);
        const std::vector<char> damaged = bytes(name);
        Table t{};
        int32_t status = 0;
        ZOPEN(t, file_name(name), status);
        if (status == 0) {
            EXPECT_NE(write(t, op, s), 0) << what;
        }
        ZCLOSE(t);
        EXPECT_TRUE(bytes(name) == damaged) << what << ": the file changed";
    });
}

// A refused write drops the recount its update began with, in the table's
// copy of the root too: the next update of the same open counts the file
// afresh and mends it (here a hash-table word an earlier build never
// wrote), rather than writing the dropped recount's counts without its
// mends. The refusals: a regular block whose logical count, in its entry
// and its INFO block alike, is not its period's; a new pathname whose bin
// holds an entry of another hash code (a write of one record, which reads
// nothing again after its refusal).
TEST_F(DamagedWrite, TheUpdateAfterARefusedOneCountsTheFileAgain) {
    const Sound s = make_sound("sound", false);
    struct Case {
        const char* refusal;
        Op op;
        std::vector<int32_t> words;  // each raised by one
    };
    const auto cases = std::to_array<Case>({
        {"a regular block's logical count", Op::RegThree,
         {entry_word(s, kRegFeb, BIN_NLDATA), info_word(s, kRegFeb, INF_NLDATA)}},
        {"the hash code of an entry in the new pathname's bin", Op::NewPath, {entry_word(s, kRegBlock, BIN_HASH)}},
    });
    // A record of its own hash code, which no write of the cases shares.
    const auto lonely = std::find_if(s.paths.begin(), s.paths.end(), [&](const std::string& p) {
        const int32_t h = hash_of(p);
        return std::count_if(s.paths.begin(), s.paths.end(), [&](const std::string& q) { return hash_of(q) == h; }) == 1 &&
               h != hash_of(s.new_path) && h != hash_of(s.new_bin_path) && h != hash_of(kRegBlock) &&
               h != hash_of(kRegFeb) && h != hash_of(kRegMar);
    });
    ASSERT_NE(lonely, s.paths.end());
    for (const Case& c : cases) {
        const std::string name = "again" + std::to_string(&c - cases.data());
        std::filesystem::copy_file(file_name("sound.krd"), file_name(name + ".krd"));
        poke_word(name, kKrdHashBase + hash_of(*lonely), 0);
        for (const int32_t k : c.words) poke_word(name, k, disk_word(name, k) + 1);
        poke_word(name, ROOT_CUTOFF, 1);

        Table& t = open(name);
        EXPECT_NE(write(t, c.op, s), 0) << c.refusal;
        EXPECT_TRUE(any_line_has(messages(), "KRD Data Base File is Damaged")) << c.refusal;
        EXPECT_EQ(write(t, Op::NewBin, s), 0) << c.refusal;
        close(t);
        EXPECT_EQ(disk_word(name, ROOT_CUTOFF), 0) << c.refusal;
        reopen(t, name);
        EXPECT_TRUE(find(t, *lonely)) << c.refusal << ": " << *lonely;
        EXPECT_TRUE(find(t, s.new_bin_path)) << c.refusal;
        EXPECT_EQ(static_cast<int32_t>(list(t, "").size()), root(t, ROOT_NREC)) << c.refusal;
        close(t);
    }
}

// The same writes on the sound files succeed: the checks refuse no sound
// word, also after a block of bins is used up, nor in a file whose bins the
// hash codes address directly.
TEST_F(DamagedWrite, TheSameWritesOnTheSoundFileSucceed) {
    for (const bool full : {false, true}) {
        const Sound s = make_sound(full ? "full" : "sound", full);
        for (const Op op : {Op::RegRewrite, Op::RegInPlace, Op::NewPath, Op::NewBin, Op::Chained, Op::Irregular,
                            Op::Paired}) {
            Table& t = open(full ? "full" : "sound");
            EXPECT_EQ(write(t, op, s), 0) << op_name(op) << (full ? ", block used up" : "");
            EXPECT_EQ(ifl(t, IFL_STATUS), 0) << op_name(op);
            close(t);
        }
        Table& t = open(full ? "full" : "sound");
        for (const std::string& p : {s.new_path, s.new_bin_path, s.chained_path}) EXPECT_TRUE(find(t, p)) << p;
        close(t);
        EXPECT_FALSE(any_line_has(messages(), "Damaged"));
    }
    // Bins addressed directly by hash code: new pathnames fill them, take
    // overflow bins and add blocks; records are moved and rewritten.
    Table& t = open("stable", 1, true);
    std::vector<std::string> paths;
    for (int k = 0; k < 120; ++k) {
        paths.push_back("/DMG/STABLE/LOCATION-" + std::to_string(k) + "/01JAN2000/1DAY/OBS/");
        Parts p = reciotest::parts(0, 0, 0, 10 + k % 3, k);
        EXPECT_EQ(put(t, paths.back(), p), 0) << paths.back();
    }
    for (int k = 0; k < 120; k += 7) {
        Parts p = reciotest::parts(0, 0, 0, 40, k);
        EXPECT_EQ(put(t, paths[static_cast<std::size_t>(k)], p), 0) << paths[static_cast<std::size_t>(k)];
    }
    EXPECT_GT(root(t, ROOT_OVERFL), 4);
    close(t);
    reopen(t, "stable");
    for (const std::string& p : paths) EXPECT_TRUE(find(t, p)) << p;
    EXPECT_FALSE(any_line_has(messages(), "Damaged"));
}

// No check refuses a sound file. In files of several size classes, of bins
// addressed directly by hash code, and of the other byte order: new
// pathnames that fill blocks of bins and take overflow bins, records
// overwritten in place and moved, regular series of several intervals
// (single and double precision, with flags, compressed) over several
// blocks, stored and stored again, an irregular series over three months
// merged into, all read back; the listing walks every record; the file
// marked as cut off by an earlier build is counted again whole.
TEST_F(DamagedWrite, NoCheckRefusesASoundFile) {
    struct Kind {
        const char* name;
        int size_class;
        bool stable;
        bool swapped;
    };
    const auto path = [](int n) { return "/SOUND/LOCATION-" + std::to_string(n) + "/FLOW/01JAN2000/1DAY/OBS/"; };
    const auto data_of = [](Table& t, const std::string& p) {
        bool found = false;
        return get(t, p, found).data;
    };
    for (const Kind& k : std::to_array<Kind>({{"class1", 1, false, false},
                                              {"class4", 4, false, false},
                                              {"class6", 6, false, false},
                                              {"class9", 9, false, false},
                                              {"stable3", 3, true, false},
                                              {"swapped2", 2, false, true}})) {
        Table& t = k.swapped ? open_swapped(k.name, k.size_class) : open(k.name, k.size_class, k.stable);
        std::map<std::string, std::vector<int32_t>> records;
        for (int n = 0; n < 80; ++n) {
            Parts p = reciotest::parts(0, 0, 0, 10 + n % 3, 100 * n);
            EXPECT_EQ(put(t, path(n), p), 0) << k.name << n;
            records[path(n)] = p.data;
        }
        for (int n = 0; n < 80; n += 4) {
            Parts p = reciotest::parts(0, 0, 0, n % 8 == 0 ? 40 : 5, 9000 + n);
            EXPECT_EQ(put(t, path(n), p), 0) << k.name << n;
            records[path(n)] = p.data;
        }

        struct Series {
            std::string_view path, date;
            int count;
            bool doubles, flags;
            int32_t jcomp;
        };
        for (const Series& r : std::to_array<Series>({{"/SOUND/HOURLY/FLOW//1HOUR/OBS/", "30JAN2000", 24 * 40, false, false, 0},
                                                      {"/SOUND/DAILY/FLOW//1DAY/OBS/", "30DEC1999", 400, true, false, 0},
                                                      {"/SOUND/QUARTER/FLOW//15MIN/OBS/", "31JAN2000", 200, false, true, 0},
                                                      {"/SOUND/PACKED/FLOW//1HOUR/OBS/", "30JAN2000", 24 * 40, false, false, 1}})) {
            for (const float shift : {0.0f, 0.5f}) {
                std::vector<float> v(static_cast<std::size_t>(r.count));
                std::vector<double> d(v.size());
                std::vector<int32_t> f(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) {
                    v[i] = r.jcomp != 0 ? static_cast<float>(i / 50) : static_cast<float>(i) + shift;
                    d[i] = v[i] + 0.25;
                    f[i] = static_cast<int32_t>(i % 7);
                }
                int32_t status = -1;
                ZSRTSX(t, r.path, r.date, "0100", r.count, r.doubles, v, d, f, r.flags, "CFS", "INST-VAL", {}, 0, {}, 0, {},
                       0, 0, r.jcomp, 0.0f, false, false, 0, status);
                EXPECT_EQ(status, 0) << k.name << " " << r.path;
                FixedText<64> text(r.path);
                std::vector<float> got(v.size());
                std::vector<double> dgot(v.size());
                std::vector<int32_t> fgot(v.size()), uhead(1);
                std::vector<double> coords(3);
                std::vector<int32_t> descr(6);
                FixedText<8> units, type;
                int32_t nvals = 0, nuhead = 0, offset = 0, jcomp = 0;
                bool stored_double = false, flags_read = false, coords_present = false;
                ZRRTSX(t, text.span(), r.date, "0100", r.count, nvals, r.doubles, stored_double, got, dgot, fgot, r.flags,
                       flags_read, units.span(), type.span(), uhead, 0, nuhead, offset, jcomp, coords, descr,
                       coords_present, status);
                EXPECT_EQ(nvals, r.count) << k.name << " " << r.path;
                if (r.doubles) {
                    EXPECT_EQ(dgot, d) << k.name << " " << r.path;
                } else {
                    EXPECT_EQ(got, v) << k.name << " " << r.path;
                }
                if (r.flags) {
                    EXPECT_EQ(fgot, f) << k.name << " " << r.path;
                }
            }
        }
        // An irregular series over three months, then values merged into it.
        const int32_t base = YMDDAY(2000, 1, 1);
        std::vector<int32_t> times;
        std::vector<float> values;
        for (int32_t day = 0; day < 90; day += 3) {
            times.push_back(day * 1440 + 60);
            values.push_back(static_cast<float>(day));
        }
        for (const int32_t minute : {0, 30}) {
            std::vector<int32_t> at(times);
            for (int32_t& m : at) m += minute;
            int32_t status = -1;
            ZSITS(t, "/SOUND/IRR/STAGE//IR-MONTH/OBS/", at, values, static_cast<int32_t>(at.size()), base, {}, false,
                  "FEET", "INST-VAL", {}, 0, 0, status);
            EXPECT_EQ(status, 0) << k.name;
        }
        {
            std::vector<int32_t> got_times(200), flags(200), uhead(1);
            std::vector<float> got(200);
            int32_t n = 0, ibdate = 0, nuhead = 0, status = -1;
            bool flags_found = false;
            FixedText<8> units, type;
            ZRITS(t, "/SOUND/IRR/STAGE//IR-MONTH/OBS/", base, 1, base + 90, 1440, got_times, got, 200, n, ibdate, flags,
                  false, flags_found, units.span(), type.span(), uhead, 0, nuhead, 0, status);
            EXPECT_EQ(n, 2 * static_cast<int32_t>(times.size())) << k.name;
        }
        close(t);

        reopen(t, k.name);
        for (const auto& [p, data] : records) EXPECT_EQ(data_of(t, p), data) << k.name << " " << p;
        EXPECT_EQ(static_cast<int32_t>(list(t, "").size()), root(t, ROOT_NREC)) << k.name;
        close(t);
        // Marked as cut off by an earlier build: the next update counts it whole.
        poke_word(k.name, ROOT_CUTOFF, 1);
        reopen(t, k.name);
        Parts p = reciotest::parts(0, 0, 0, 10, 777);
        EXPECT_EQ(put(t, path(99), p), 0) << k.name;
        close(t);
        EXPECT_EQ(disk_word(k.name, ROOT_CUTOFF), 0) << k.name;
        const std::vector<std::string> lines = messages();
        EXPECT_FALSE(any_line_has(lines, "Damaged") || any_line_has(lines, "needs mending") ||
                     any_line_has(lines, "ERROR") || any_line_has(lines, "Error"))
            << k.name;
    }
}

// A store of several blocks that fails at a later block writes none of
// them: a regular series stored with flags (its first blocks move) whose
// third block holds doubles, an irregular series whose second block's
// header counts more entries than the block holds. The file stays as it
// was, no block is named as written, and the next write of the same open
// goes where the file's end is: the file's counts agree with what it holds.
TEST_F(DamagedWrite, AStoreThatFailsAtALaterBlockWritesNone) {
    const Sound s = make_sound("multi", false);
    const int32_t base = YMDDAY(2000, 1, 1);
    {
        Table& t = open("multi");
        int32_t status = -1;
        ZSITS(t, kIrr, std::vector<int32_t>{31 * 1440 + 60, 31 * 1440 + 120}, std::vector<float>{4.5f, 5.5f}, 2, base,
              {}, false, "FEET", "INST-VAL", {}, 0, 0, status);
        ASSERT_EQ(status, 0);
        int32_t nu = 0, nd = 0, st = 0;
        const std::string feb = "/DMG/IRR/STAGE/01FEB2000/IR-MONTH/OBS/";
        ZRDINF(t, feb, nu, nd, st);
        ASSERT_EQ(st, 0);
        const int32_t header = krd_info_word(krd_words(static_cast<int32_t>(feb.size())) + INF_IHADR);
        close(t);
        poke_word("multi", header + 1, 1000000);
    }
    poke_word("multi", s.places.at(std::string(kRegMar)).info + s.places.at(std::string(kRegMar)).npw + INF_DTYPE - 1,
              105);
    const std::vector<char> damaged = bytes("multi");
    messages();

    Table& t = open("multi");
    KRDSET.MLEVEL = kLvWriteLog;
    std::vector<float> values(700, 33.0f);
    std::vector<int32_t> flags(700, 5);
    int32_t status = -1;
    ZSRTS(t, kReg, "31JAN2000", "2300", 700, values, flags, true, "CFS", "INST-VAL", {}, 0, 0, 0, 0.0f, false, false, 0,
          status);
    EXPECT_EQ(status, kMergeBadType);
    ZSITS(t, kIrr, std::vector<int32_t>{90, 31 * 1440 + 90}, std::vector<float>{8.0f, 9.0f}, 2, base, {}, false, "FEET",
          "INST-VAL", {}, 0, 0, status);
    EXPECT_EQ(status, kItsTooLarge);
    EXPECT_FALSE(any_line_has(messages(), "ZWRITE"));
    EXPECT_TRUE(bytes("multi") == damaged) << "a store that failed changed the file";

    Parts p = reciotest::parts(0, 0, 0, 30, 500);
    EXPECT_EQ(put(t, s.new_path, p), 0);
    close(t);
    // The one word the test damaged is all that differs.
    const krdcounts::Counts counts = krdcounts::file_counts(file_name("multi.krd"));
    EXPECT_EQ(counts.root_records, counts.records) << counts.text();
    EXPECT_EQ(counts.root_dead, counts.dead) << counts.text();
    ASSERT_EQ(counts.problems.size(), 1u) << counts.text();
    EXPECT_NE(counts.problems[0].find("its header 1000000"), std::string::npos) << counts.text();
    Table& u = open("multi");
    bool found = false;
    EXPECT_EQ(get(u, s.new_path, found).data, p.data);
    close(u);
}

// The second table: words a write or a read may follow, each given every
// value of kEveryValue. A write either fails with nothing written (the
// file's bytes as they were, no journal beside it) or succeeds: the records
// it wrote hold what the same write gives the sound file, and every other
// record what it held before, as a reader of the layout apart from the
// store's code finds them. A read either fails with an error line or gives
// what it gives on the sound file.
constexpr auto kEveryValue = std::to_array<Value>({Value::Zero, Value::One, Value::Negative, Value::PlusOne,
                                                   Value::MinusOne, Value::OtherInfo, Value::Root, Value::HashTable,
                                                   Value::PastEnd, Value::Largest, Value::Swapped});

std::vector<Row> second_rows() {
    const auto root_word = [](int n) { return [n](const Sound&) { return n; }; };
    const std::vector<Value> all(kEveryValue.begin(), kEveryValue.end());
    const std::vector<Value> bins = with(kEveryValue, {Value::BinBefore});
    std::vector<Row> r{
        {"root word 3, tag counter", root_word(ROOT_TAGCNT), all, {Op::NewPath}},
        {"root word 4, size class", root_word(ROOT_SIZECL), all, {Op::NewPath, Op::RegRewrite, Op::GetRegular, Op::Catalog}},
        {"root word 15, hash codes", root_word(ROOT_MAXHASH), all,
         {Op::RegRewrite, Op::NewPath, Op::GetRegular, Op::GetIrregular, Op::Catalog}},
        {"root word 17, bins per block", root_word(ROOT_BINBLK), all, {Op::NewBin, Op::NewPath, Op::Catalog}},
        {"root word 17, bins per block (block used up)", root_word(ROOT_BINBLK), all, {Op::NewBin, Op::Catalog}, true},
        {"root word 18, bins left", root_word(ROOT_BINLEFT), all, {Op::NewBin, Op::Chained}},
        {"root word 18, bins left (block used up)", root_word(ROOT_BINLEFT), all, {Op::NewBin}, true},
        {"root word 19, bin size", root_word(ROOT_BINSIZE), all, {Op::NewPath, Op::GetRegular, Op::Catalog}},
        {"root word 21, next bin", root_word(ROOT_NEXTBIN), bins, {Op::NewBin}},
        {"root word 21, next bin (block used up)", root_word(ROOT_NEXTBIN), bins, {Op::NewBin}, true},
        {"root word 45, irregular growth", root_word(ROOT_IRGROW), all, {Op::Irregular}},
        {"root word 47, IR-MONTH initial size", root_word(ROOT_IRINIT + 1), all, {Op::Irregular, Op::GetIrregular}},
    };
    struct InfoWord {
        int k;
        const char* name;
        std::vector<std::pair<std::string_view, std::vector<Op>>> records;
    };
    const std::vector<Op> regular{Op::RegRewrite, Op::RegInPlace, Op::GetRegular};
    const auto and_catalog = [](std::vector<Op> ops) {
        ops.push_back(Op::Catalog);
        return ops;
    };
    const std::vector<InfoWord> info_words{
        {INF_FLAG, "flag",
         {{kRegBlock, and_catalog(regular)}, {kIrrBlock, {Op::Irregular, Op::GetIrregular, Op::Catalog}},
          {kPaired, {Op::Paired, Op::Catalog}}}},
        {INF_NLDATA, "logical count", {{kRegBlock, regular}, {kIrrBlock, {Op::Irregular, Op::GetIrregular}}}},
        {INF_IHADR, "internal-header address",
         {{kRegBlock, and_catalog(regular)}, {kIrrBlock, {Op::Irregular, Op::GetIrregular, Op::Catalog}},
          {kPaired, {Op::Paired, Op::Catalog}}, {kRegMar, {Op::RegThree}}}},
        {INF_DTYPE, "data type", {{kRegMar, {Op::RegThree}}}},
    };
    for (const InfoWord& w : info_words) {
        for (const auto& [path, ops] : w.records) {
            const int k = w.k;
            r.push_back({std::string("INFO block's ") + w.name + ", " + std::string(path),
                         [path, k](const Sound& s) {
                             const Place& p = s.places.at(std::string(path));
                             return k == INF_FLAG ? p.info : p.info + p.npw + k - 1;
                         },
                         all, ops});
        }
    }
    // A character of a bin entry's pathname: its first word and one inside.
    for (const int word : {0, 3}) {
        r.push_back({"bin entry's pathname word " + std::to_string(word + 1) + ", " + std::string(kRegBlock),
                     [word](const Sound& s) { return s.places.at(std::string(kRegBlock)).entry + BIN_PATH + word; },
                     all, {Op::RegRewrite, Op::RegInPlace, Op::NewPath, Op::GetRegular, Op::Catalog}});
    }
    return r;
}

class DamagedWordTable : public DamagedWrite {
protected:
    void SetUp() override {
        DamagedWrite::SetUp();
        sound_[false] = make_sound("sound", false);
        sound_[true] = make_sound("full", true);
        for (const bool full : {false, true}) {
            const std::string source = full ? "full" : "sound";
            for (const Op op : {Op::RegRewrite, Op::RegInPlace, Op::NewPath, Op::NewBin, Op::Chained, Op::Irregular,
                                Op::Paired, Op::RegThree}) {
                std::filesystem::copy_file(file_name(source + ".krd"), file_name("after.krd"));
                Table& t = open("after");
                EXPECT_EQ(write(t, op, sound_[full]), 0) << op_name(op);
                close(t);
                const krdrecords::Records& after = sound_after_[std::pair{full, op}] =
                    krdrecords::file_records(file_name("after.krd"));
                EXPECT_TRUE(after.problems.empty()) << op_name(op);
                std::filesystem::remove(file_name("after.krd"));
            }
            for (const Op op : {Op::GetRegular, Op::GetIrregular, Op::Catalog}) {
                Table& t = open(source);
                sound_reads_[std::pair{full, op}] = read(t, op);
                close(t);
            }
        }
        EXPECT_FALSE(any_line_has(messages(), "Damaged"));
    }

    // The write or read on the damaged file `name`, judged as the table says.
    void judge(const std::string& name, Op op, bool full, const std::string& what) {
        const Sound& s = sound_.at(full);
        const std::vector<char> damaged = bytes(name);
        const krdrecords::Records before = krdrecords::file_records(file_name(name + ".krd"));
        Table t{};
        int32_t status = 0;
        ZOPEN(t, file_name(name), status);
        if (status != 0) {
            ZCLOSE(t);
            EXPECT_TRUE(bytes(name) == damaged) << what << ": the file changed";
            return;
        }
        if (is_read(op)) {
            const std::vector<std::string> got = read(t, op);
            const std::vector<std::string> lines = messages();
            const bool failed = any_line_has(lines, "Damaged") || any_line_has(lines, "ERROR") || any_line_has(lines, "Error");
            EXPECT_TRUE(failed || got == sound_reads_.at({full, op})) << what << ": a read gave what the sound file does not hold";
            ZCLOSE(t);
            EXPECT_TRUE(bytes(name) == damaged) << what << ": a read changed the file";
            return;
        }
        const int32_t written = write(t, op, s);
        ZCLOSE(t);
        const std::vector<std::string> lines = messages();
        EXPECT_FALSE(std::filesystem::exists(file_name(name + ".krd-journal"))) << what;
        if (written != 0) {
            EXPECT_TRUE(bytes(name) == damaged) << what << ": a write that failed changed the file";
            return;
        }
        // Written: what the sound file takes, every other record as before.
        const krdrecords::Records after = krdrecords::file_records(file_name(name + ".krd"));
        const krdrecords::Records& expected = sound_after_.at({full, op});
        const std::vector<std::string> changed = written_by(op, s.new_path, s.new_bin_path, s.chained_path);
        for (const std::string& p : changed) {
            const auto got = after.by_path.find(p);
            EXPECT_TRUE(got != after.by_path.end() && got->second == expected.by_path.at(p)) << what << ": " << p;
        }
        for (const auto& [p, content] : before.by_path) {
            if (std::find(changed.begin(), changed.end(), p) != changed.end()) continue;
            const auto got = after.by_path.find(p);
            EXPECT_TRUE(got != after.by_path.end() && got->second == content) << what << ": " << p << " changed";
        }
        EXPECT_EQ(after.by_path.size(), before.by_path.size() +
                                            static_cast<std::size_t>(std::count_if(changed.begin(), changed.end(), [&](const std::string& p) {
                                                return !before.by_path.contains(p);
                                            })))
            << what << ": records added or lost";
        for (const std::string& problem : after.problems)
            EXPECT_NE(std::find(before.problems.begin(), before.problems.end(), problem), before.problems.end())
                << what << ": " << problem;
    }

    std::map<bool, Sound> sound_;
    std::map<std::pair<bool, Op>, krdrecords::Records> sound_after_;
    std::map<std::pair<bool, Op>, std::vector<std::string>> sound_reads_;
};

TEST_F(DamagedWordTable, AWriteOrReadOfADamagedWordFailsOrIsRight) {
    each_case(second_rows(), sound_, [&](const std::string& name, const Row& row, Op op, const std::string& what) {
        judge(name, op, row.full_block, what);
    });
}

// Near the largest file size (word 2**31 - 1): a new pathname whose bin is
// left in the current block needs room for its record only, and is written;
// where its record, or the new block of bins it needs, does not fit, the
// write fails with error 40 ("File full"), never the damaged-file error, and
// nothing is written. The file is sparse: its size covers the root's.
TEST_F(DamagedWrite, ANewPathnameNearTheLargestFileSize) {
    struct Case {
        const char* what;
        bool full_block;    // no bin left: a new block is needed
        int32_t room;       // words below 2**31 - 1
        int32_t expected;   // the write's status
    };
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    for (const Case& c : std::to_array<Case>({{"bins left, room for the record", false, 4100, 0},
                                              {"bins left, no room for the record", false, 50, kErrWrite},
                                              {"block used up, room for a block and the record", true, 1000, 0},
                                              {"block used up, no room for a block", true, 300, kErrWrite}})) {
        const std::string name = c.full_block ? "nearfull" : "near";
        std::filesystem::remove(file_name(name + ".krd"));
        const Sound s = make_sound(name, c.full_block);
        const int32_t fsize = kMost - c.room;
        poke_word(name, ROOT_FSIZE, fsize);
        std::filesystem::resize_file(file_name(name + ".krd"), (static_cast<uintmax_t>(fsize - 1) / KRECL + 1) * KRECB);
        std::vector<int32_t> before;
        for (int32_t a = 1; a <= s.fsize; ++a) before.push_back(disk_word(name, a));
        const auto size_before = std::filesystem::file_size(file_name(name + ".krd"));

        Table& t = open(name);
        Parts p = reciotest::parts(0, 0, 0, 30, 500);
        EXPECT_EQ(put(t, s.new_bin_path, p), c.expected) << c.what;
        close(t);
        const std::vector<std::string> lines = messages();
        EXPECT_FALSE(any_line_has(lines, "Damaged")) << c.what;
        if (c.expected != 0) {
            std::vector<int32_t> after;
            for (int32_t a = 1; a <= s.fsize; ++a) after.push_back(disk_word(name, a));
            EXPECT_TRUE(after == before) << c.what << ": the file changed";
            EXPECT_EQ(std::filesystem::file_size(file_name(name + ".krd")), size_before) << c.what;
            EXPECT_EQ(disk_word(name, ROOT_FSIZE), fsize) << c.what;
        } else {
            Table& u = open(name);
            bool found = false;
            EXPECT_EQ(get(u, s.new_bin_path, found).data, p.data) << c.what;
            EXPECT_TRUE(found) << c.what;
            EXPECT_GE(ifl(u, IFL_INFADR), fsize) << c.what;
            close(u);
        }
        std::filesystem::remove(file_name(name + ".krd"));
    }
}

// A small random fuzz of the writes: two to four words of the directory
// (the root, the hash table, the bins, the INFO blocks) given values of the
// table, then one write, judged as the table is. The seed is fixed. The
// root's compression-record words (43, 44) are left out: a write follows
// them to the compression settings of a file of another origin.
TEST_F(DamagedWordTable, RandomWordsOfTheDirectoryBeforeAWrite) {
    std::mt19937 random(20270131u);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    constexpr auto kWrites = std::to_array<Op>(
        {Op::RegRewrite, Op::RegInPlace, Op::NewPath, Op::NewBin, Op::Chained, Op::Irregular, Op::Paired, Op::RegThree});
    const std::vector<Value> values = with(kEveryValue, {Value::OtherInfo, Value::LastInfo, Value::FreeBin, Value::Plus200});
    int cases = 0;
    for (const bool full : {false, true}) {
        const Sound& s = sound_.at(full);
        const std::string source = full ? "full" : "sound";
        // The words of the directory, the status words of the entries in
        // use left out (a record marked deleted is one a write may add anew).
        std::vector<int32_t> words;
        for (int32_t a = 1; a <= NPERM + kMaxHash; ++a)
            if (a != ROOT_COMPADR && a != ROOT_COMPLEN) words.push_back(a);
        std::vector<int32_t> statuses;
        for (const auto& [path, place] : s.places) {
            statuses.push_back(place.entry);
            for (int32_t a = place.info; a < place.info + place.npw + KINFFX; ++a) words.push_back(a);
        }
        const int32_t bin1 = disk_word(source, ROOT_BIN1);
        for (int32_t block = bin1, guard = 0; block != 0 && guard < 100; ++guard) {
            for (int32_t a = block; a < block + 4 * KBINSZ; ++a)
                if (std::find(statuses.begin(), statuses.end(), a) == statuses.end()) words.push_back(a);
            block = disk_word(source, block + 4 * KBINSZ - 1);
        }
        for (int round = 0; round < 60; ++round) {
            const std::string name = "fuzz" + std::to_string(++cases);
            std::filesystem::copy_file(file_name(source + ".krd"), file_name(name + ".krd"));
            std::string what = source + " file,";
            for (std::size_t n = 2 + pick(3); n > 0; --n) {
                const int32_t address = words[pick(words.size())];
                const Value v = values[pick(values.size())];
                const int32_t value = value_of(v, s, disk_word(name, address));
                poke_word(name, address, value);
                what += " word " + std::to_string(address) + " = " + std::to_string(value) + ",";
            }
            const Op op = kWrites[pick(kWrites.size())];
            judge(name, op, full, what + " " + op_name(op));
            messages();
            std::filesystem::remove(file_name(name + ".krd"));
        }
    }
}

}  // namespace
