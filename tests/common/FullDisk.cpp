/*
 * Makes writes run out of room in one of two ways, settled once by whether the constructor's mount
 * succeeds. Fill and Free both branch on that result: a filler file takes up the blocks, or the
 * process's soft file-size limit is lowered and later put back.
 */
#include "FullDisk.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace qortest {

TFullDisk::TFullDisk(std::string dir) : FDir(std::move(dir)) {
    FMounted = geteuid() == 0 && mount("tmpfs", FDir.c_str(), "tmpfs", 0, "size=256k") == 0;
}

TFullDisk::~TFullDisk() {
    // The lowered limit belongs to the process and would outlive this object.
    Free();
    if (FMounted)
        umount2(FDir.c_str(), MNT_DETACH);
}

void TFullDisk::Fill(long room) {
    if (FMounted) {
        // Fill to the last block, then give back ROOM bytes' worth of blocks.
        const std::string filler = FDir + "/.filler";
        const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return;
        std::vector<char> block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, block.data(), 1) > 0) {
        }
        const off_t size = lseek(fd, 0, SEEK_END);
        // Only whole pages come back: with 4096-byte pages, cutting a 262144-byte filler by 10000
        // frees two.
        if (room > 0 && ftruncate(fd, size > room ? size - room : 0) != 0)
            std::perror("ftruncate");
        close(fd);
        return;
    }
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    FSavedSoft = long(lim.rlim_cur);
    // The hard limit stays, so Free can raise the soft one again without root.
    lim.rlim_cur = rlim_t(room);
    signal(SIGXFSZ, SIG_IGN);
    FLimited = setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

void TFullDisk::Free() {
    if (FMounted) {
        unlink((FDir + "/.filler").c_str());
        return;
    }
    if (FLimited) {
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = rlim_t(FSavedSoft);
        setrlimit(RLIMIT_FSIZE, &lim);
        FLimited = false;
    }
}

} // namespace qortest
