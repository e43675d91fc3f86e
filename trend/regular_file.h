#pragma once

#include <string>

namespace rv {

// Why a file was not read.
enum class FileRefusal {
    None,
    CannotOpen,  // the system refused it (error holds errno)
    Directory,
    Fifo,
    Device,
    Socket,
    NotRegular,  // anything else that is no regular file
    ReadFailed,  // error holds errno
    TooLarge,    // more than memory holds
};

struct RegularFileText {
    std::string text;
    FileRefusal refusal = FileRefusal::None;
    int error = 0;

    bool ok() const { return refusal == FileRefusal::None; }
};

// The whole text of the regular file at path. The file is opened
// non-blocking and checked before anything is read, from the same
// descriptor: a FIFO or a device at the path is refused at once instead
// of holding the caller up, and a directory is refused rather than read.
// A file that grows while it is read is read to the end it had then or
// later.
RegularFileText ReadRegularFile(const std::string& path);

}  // namespace rv
