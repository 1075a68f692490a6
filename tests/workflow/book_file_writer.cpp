// Writes a book file of the given size again and again through replaceFileContents until it is
// killed, so a test can kill it in the middle of a write. Given a FIFO, it writes the book once,
// says "named" into the FIFO once its temporary file is named, and waits there to be killed:
// the moment between naming the temporary and the rename over the book file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "workflow/book_file.h"

namespace {

const char* stopFifo = nullptr;

}  // namespace

// Stands in for the C library's rename, which the book file's writer calls by this name.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (stopFifo) {
        const int fifo = ::open(stopFifo, O_WRONLY | O_CLOEXEC);
        if (fifo >= 0 && ::write(fifo, "named\n", 6) == 6) {
            for (;;) ::pause();
        }
        std::_Exit(3);
    }
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: book_file_writer FILE MEGABYTES [STOP_FIFO]\n";
        return 2;
    }
    const std::string bytes(static_cast<std::size_t>(std::atol(argv[2])) << 20, 'x');
    if (argc == 4) stopFifo = argv[3];
    std::cout << "writing" << std::endl;
    for (;;) {
        if (!zanbo::replaceFileContents(argv[1], bytes)) return 1;
    }
}
