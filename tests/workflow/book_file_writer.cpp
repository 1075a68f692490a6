// Writes a book file of the given size again and again through replaceFileContents until it is
// killed, so a test can kill it in the middle of a write.
#include <cstdlib>
#include <iostream>
#include <string>

#include "workflow/book_file.h"

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: book_file_writer FILE MEGABYTES\n";
        return 2;
    }
    const std::string bytes(static_cast<std::size_t>(std::atol(argv[2])) << 20, 'x');
    std::cout << "writing" << std::endl;
    for (;;) {
        if (!zanbo::replaceFileContents(argv[1], bytes)) return 1;
    }
}
