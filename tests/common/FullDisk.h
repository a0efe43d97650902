#pragma once
// A folder that fills up like a full disk, for tests of saves that must keep the old file.
// As root it is a small tmpfs mounted on the folder and filled to the last block, so writes fail with
// ENOSPC as on a real full disk; otherwise a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) makes
// every write past Fill's room fail with EFBIG in this process while the object lives.
#include <string>

namespace qortest {

class TFullDisk {
public:
    // DIR: an existing, empty folder owned by the test.
    explicit TFullDisk(std::string dir);
    ~TFullDisk();
    TFullDisk(const TFullDisk&) = delete;
    TFullDisk& operator=(const TFullDisk&) = delete;

    // Leaves about ROOM bytes that can still be written, then every further write fails.
    void Fill(long room = 0);
    // Makes the space usable again.
    void Free();
    bool RealDisk() const { return FMounted; }
    const std::string& Dir() const { return FDir; }

private:
    std::string FDir;
    bool FMounted = false;
    bool FLimited = false;
    long FSavedSoft = 0;
};

} // namespace qortest
