#pragma once

#include <functional>
#include <string>
#include <string_view>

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
};

// Why reading in pieces stopped early, if it did.
struct RegularFileRead {
    FileRefusal refusal = FileRefusal::None;
    int error = 0;

    bool ok() const { return refusal == FileRefusal::None; }
};

// The text of the regular file at path, handed to piece in pieces of up to
// a few MiB, in order, so a file larger than memory can be read (the
// pieces cut lines anywhere). The file is opened non-blocking and checked
// before anything is read, from the same descriptor: a FIFO or a device at
// the path is refused at once instead of holding the caller up, and a
// directory is refused rather than read. A file that grows while it is
// read is read to the end it had then or later.
RegularFileRead ReadRegularFileInPieces(const std::string& path, const std::function<void(std::string_view)>& piece);

}  // namespace rv
