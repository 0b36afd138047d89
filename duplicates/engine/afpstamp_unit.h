// The size and modification time of every file whose fingerprint the store holds, as they were
// when the fingerprint was made. A companion table next to the store file ("afp_memory_stamp.db",
// identifier "#AFPSTAMP", columns: full path, size in bytes, modification time in nanoseconds
// since 1970), so that the store file itself keeps its own format. A stored fingerprint counts
// only while its file still has the recorded size and time.
//
// Threads: find and put may be called from several workers at once; the table's own lock
// serialises them. open and close run while no worker uses the table.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

class TDbDynGrid;

// What identifies a file's content state, and the file itself.
struct RAFPStamp {
    int64_t size = -1;
    int64_t mtimens = 0;
    bool operator==(const RAFPStamp &o) const { return size == o.size && mtimens == o.mtimens; }
};

// Size and modification time of a regular file (symbolic links followed). False for a missing
// file or anything that is not a regular file; dev and ino, when given, receive the identity.
bool afpstampof(const std::string &path, RAFPStamp &stamp, dev_t *dev = nullptr,
                ino_t *ino = nullptr);

// The first row of the table whose key column (0) equals key exactly (the table's own look-up
// ignores ASCII case), or -1.
int64_t afpkeyrow(TDbDynGrid &grid, const std::string &key);

inline const std::string vafp_memorystamp = "afp_memory_stamp";

class TAFPStampTable {
public:
    TAFPStampTable();
    ~TAFPStampTable();
    TAFPStampTable(const TAFPStampTable &) = delete;
    TAFPStampTable &operator=(const TAFPStampTable &) = delete;

    // Opens the table of dir, creating it when missing. A file that is no stamp table is moved
    // aside into dir/Backup and replaced by an empty one.
    bool open(const std::string &dir);
    void close();
    bool isopen() const;
    // The stamp recorded for exactly this path.
    bool find(const std::string &key, RAFPStamp &stamp);
    // Records the stamp, replacing an earlier one of the same path.
    bool put(const std::string &key, const RAFPStamp &stamp);

    static std::string path(const std::string &dir);

private:
    std::unique_ptr<TDbDynGrid> grid_;
};
