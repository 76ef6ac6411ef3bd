// The program's seam to the file system for what the units, the catalog sort,
// the function-key file and the KRD file table share: where temporary files
// go, whether a file exists, which file on disk a name reaches, and
// replacing a file whole so that a failed write never leaves it half written.
// Names are trimmed of trailing blanks; a name holding a NUL reaches no file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The directory for temporary files: TMP, else TMPDIR, else /tmp; never
// empty, without a trailing '/' unless it is "/".
std::string temp_directory();

// True when a file (not a directory) of that name exists.
bool file_exists(std::string_view name);

// The absolute name of the file a name reaches, with every symbolic link
// and "." and ".." resolved; empty when it cannot be resolved.
std::string real_path(std::string_view name);

// The real folder of the file a name reaches, found folder by folder (for a
// real path longer than the system resolves in one name): `folder` a
// descriptor of that folder (O_PATH, close-on-exec; the caller closes it),
// `leaf` the file's name in it, `path` the whole real path as text. Every
// symbolic link on the way is followed (at most 40), "." and ".." as the
// system takes them. False, with nothing held open, when it cannot be
// resolved.
bool real_folder(std::string_view name, int& folder, std::string& leaf, std::string& path);

// The file on disk a name reaches: two names of one file (a relative and an
// absolute path, a link) give equal identities.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool known = false;    // false: no such file
    bool regular = false;  // a regular file (not a device, pipe or directory)
};
FileIdentity file_identity(std::string_view name);
// The file an open descriptor reaches.
FileIdentity descriptor_identity(int fd);

// True when the name reaches a regular file whose first bytes are `bytes`.
bool file_begins_with(std::string_view name, std::string_view bytes);
// Both known and the same file.
bool same_file(const FileIdentity& a, const FileIdentity& b);

// Where a name leads: the file it reaches or, while it reaches none, the
// folder in which a file of that name would be created and its name there
// (no folder for a name the system cannot see, or whose folder is not
// there). Finding it looks at the name and at its folder, never at each
// folder above: the cost is the same at any depth.
struct FilePlace {
    FileIdentity id;
    FileIdentity folder;  // while id is not known
    std::string leaf;
};
FilePlace file_place(std::string_view name);
// The place of an open descriptor (its file; no path).
FilePlace descriptor_place(int fd);
// True when both reach one regular file, or neither reaches a file yet and
// both would create one. Two names of one device (/dev/null) are not one
// file here: writing both loses nothing.
bool same_place(const FilePlace& a, const FilePlace& b);

// Replaces a file whole. The new contents are written to temp_name(), a new
// file beside the target (a link is followed, so the file it points to is
// the one replaced) carrying the target's permission bits (a new target: 0666
// less the umask); commit() writes it to disk and renames it over the target
// in one step. Until then, and whenever something fails, the target stays as
// it was; the temporary file is removed unless committed.
class FileReplacement {
public:
    explicit FileReplacement(std::string_view target);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when no temporary file could be made.
    bool ready() const { return !temp_.empty(); }
    const std::string& temp_name() const { return temp_; }
    // Puts the written file in the target's place; false when it could not
    // (the target unchanged).
    bool commit();

private:
    std::string target_;
    std::string temp_;
};
