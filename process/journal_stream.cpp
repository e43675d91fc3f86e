/*
 * Checks whether standard error is systemd's journal stream, and builds one output line in the
 * form the journal or a terminal wants.
 */
#include "process/journal_stream.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rv {

bool StandardErrorIsTheJournal()
{
#ifdef _WIN32
    return false;
#else
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream)
        return false;
    std::uintmax_t device = 0;
    std::uintmax_t inode = 0;
    char rest = 0;
    // The trailing %c catches text after the inode: 8:1234 converts two fields and passes, 8:1234x
    // converts three and is refused.
    if (std::sscanf(stream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2)
        return false;
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0)
        return false;
    // An inode number is unique only within its device, so both must match.
    return static_cast<std::uintmax_t>(status.st_dev) == device && static_cast<std::uintmax_t>(status.st_ino) == inode;
#endif
}

std::string StandardErrorLine(bool toJournal, JournalPriority priority, std::string_view program,
                              std::string_view line)
{
    std::string text;
    if (toJournal) {
        text = '<' + std::to_string(static_cast<int>(priority)) + '>';
    } else if (!program.empty()) {
        text = std::string(program) + ": ";
    }
    text += line;
    text += '\n';
    return text;
}

}  // namespace rv
