// The commit of an update as the file's folder and mode change under a run
// that has the file open: the journal takes the file's permission bits as
// they are when the update writes it (a file narrowed to 0600 meanwhile
// never gets a wider journal holding its records), and an update refused
// because its journal cannot be made writes nothing to the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "journal_fixture.h"

namespace {

using journaltest::Journal;
using journaltest::path_of;
using journaltest::Parts;
using journaltest::Table;
namespace fs = std::filesystem;

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Commit : public Journal {
protected:
    // In a child: the file opened (shared access or not), one update, then
    // `meanwhile` (the file's folder or mode changed), then the children's
    // update with its nth write call crashing (n 0: none). The child ends
    // without closing the file; its exit status (kCrashStatus after the
    // crash, 2 when the second update failed, 0 when it went through).
    int second_update(std::string_view name, bool shared, int n, const std::function<void()>& meanwhile) {
        return in_child([&] {
            if (shared) ZSET("MULT", "", 0);
            Table c{};
            int32_t status = -99;
            ZOPEN(c, file_name(name), status);
            if (status != 0 || (ifl(c, IFL_KMULT) == kAccessShared) != shared) return 1;
            Parts first = reciotest::parts(0, 0, 0, 300, 7);
            if (put(c, path_of(0), first) != 0) return 1;
            meanwhile();
            set_file_fault(FileCall::kWrite, n, n > 0 ? FileFault::kCrash : FileFault::kNone);
            update(c);
            return ifl(c, IFL_STATUS) == 0 ? 0 : 2;
        });
    }
};

// A file narrowed to 0600 while a run has it open: the journal of the
// run's next update is 0600 too, whether it is left by a crash (single-user
// access makes it anew for each update) or kept beside the file between
// updates (shared access, where the journal of the first update stays).
TEST_F(Commit, TheJournalTakesTheFilesModeAsItIsNow) {
    struct Case {
        const char* what;
        bool shared;
        bool crash;  // cut off after the mark, else the update ends
    };
    const auto cases = std::to_array<Case>({
        {"single-user access, a crash after the mark", false, true},
        {"shared access, a crash after the mark", true, true},
        {"shared access, the journal kept between updates", true, false},
    });
    const mode_t saved = ::umask(022);
    for (const Case& c : cases) {
        const std::string name = "narrowed" + std::to_string(&c - cases.data());
        four_records(name);
        fs::permissions(krd(name), fs::perms(0644));
        const std::string before = file_name(name + ".before");
        fs::copy_file(krd(name), before);
        const auto narrow = [&] { ::chmod(krd(name).c_str(), 0600); };
        if (c.crash) {
            bool marked = false;
            for (int n = 1; n < 40 && !marked; ++n) {
                fs::copy_file(before, krd(name), fs::copy_options::overwrite_existing);
                fs::permissions(krd(name), fs::perms(0644));
                fs::remove(journal(name));
                ASSERT_EQ(second_update(name, c.shared, n, narrow), kCrashStatus) << c.what << " " << n;
                marked = (disk_word(name, ROOT_UPDATES) & kKrdUpdateMark) != 0;
            }
            ASSERT_TRUE(marked) << c.what;
            ASSERT_TRUE(journal_sound(name)) << c.what;
        } else {
            ASSERT_EQ(second_update(name, c.shared, 0, narrow), 0) << c.what;
        }
        struct stat st {};
        ASSERT_EQ(::stat(journal(name).c_str(), &st), 0) << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.what;
    }
    ::umask(saved);
}

// An update whose journal cannot be made (its name taken by something no
// journal may be, or a folder the run may not write) is refused and leaves
// the file byte for byte as it was: nothing of it, the records it adds
// past the file's end included, reaches the file. The run's update lock is
// kept in single-user access, so the name is looked at only when the
// journal is written; in shared access an ended journal in its place is
// reused, so a folder only bars an update that must make a new one.
TEST_F(Commit, AnUpdateWhoseJournalCannotBeMadeWritesNothing) {
    struct Case {
        const char* what;
        bool shared;
        bool first_update;  // the run updates the file once before the obstacle is laid
        std::function<void(const std::string& journal)> obstacle;
    };
    const auto cases = std::to_array<Case>({
        {"a folder at the journal's name", false, true,
         [](const std::string& j) { fs::create_directory(j); }},
        {"a FIFO at the journal's name", false, true,
         [](const std::string& j) { ::mkfifo(j.c_str(), 0644); }},
        {"a dangling symbolic link at the journal's name", false, true,
         [](const std::string& j) { fs::create_symlink(j + ".nowhere", j); }},
        {"a symbolic link to a file at the journal's name", false, true,
         [](const std::string& j) {
             std::ofstream(j + ".target") << "x";
             fs::create_symlink(j + ".target", j);
         }},
        {"a file of two links at the journal's name", false, true,
         [](const std::string& j) {
             std::ofstream(j) << "x";
             fs::create_hard_link(j, j + ".other");
         }},
        {"a folder without write access", false, false, nullptr},
        {"a folder without write access", true, false, nullptr},
    });
    fs::permissions(dir_, fs::perms(0711));  // another user reaches the folders below
    for (const Case& c : cases) {
        const std::string where = std::string(c.what) + (c.shared ? ", shared access" : "");
        const std::string folder = file_name("folder" + std::to_string(&c - cases.data()));
        fs::create_directory(folder);
        const std::string file = folder + "/f.krd";
        const std::string jn = file + "-journal";
        {
            Table& t = *tables_.emplace_back(std::make_unique<Table>());
            int32_t status = 0;
            ZOPEN(t, file, status);
            ASSERT_EQ(status, 0) << where;
            for (int k = 0; k < 4; ++k) {
                Parts p = reciotest::parts(0, 0, 0, 300, 100 * k);
                ASSERT_EQ(put(t, path_of(k), p), 0) << where;
            }
            ZCLOSE(t);
        }
        fs::permissions(file, fs::perms(0666));
        const bool locked_folder = c.obstacle == nullptr;
        const int code = in_child([&] {
            if (locked_folder) {
                // The test may run as root, whom no folder's bits stop.
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 20;
                if (::geteuid() != 0) ::chmod(folder.c_str(), 0555);
            }
            if (c.shared) ZSET("MULT", "", 0);
            Table t{};
            int32_t status = -99;
            ZOPEN(t, file, status);
            if (status != 0) return 21;
            if (c.first_update) {
                Parts p = reciotest::parts(0, 0, 0, 300, 5);
                if (put(t, path_of(0), p) != 0) return 22;
            }
            const std::vector<char> held = bytes_of(file);
            if (held.empty()) return 23;
            if (c.obstacle) c.obstacle(jn);
            update(t);
            if (ifl(t, IFL_STATUS) == 0) return 24;
            return bytes_of(file) == held ? 0 : 25;
        });
        ::chmod(folder.c_str(), 0755);
        EXPECT_EQ(code, 0) << where << " (20-23: set-up, 24: the update went through, 25: the file changed)";
    }
}

}  // namespace
