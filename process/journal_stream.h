#pragma once

#include <string>
#include <string_view>

namespace rv {

// Whether standard error is still the stream systemd connected to its
// journal: systemd names that stream's device and inode in JOURNAL_STREAM,
// and a program whose standard error has been redirected since sees
// another file there. False elsewhere than on POSIX systems.
bool StandardErrorIsTheJournal();

// How bad a line to the journal is, as syslog numbers it.
enum class JournalPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// One line for standard error: for the journal, its priority as the
// "<N>" prefix the journal takes off (the journal names the program
// already); otherwise the program's name in front, as a terminal or a log
// file wants it.
std::string StandardErrorLine(bool toJournal, JournalPriority priority, std::string_view program,
                              std::string_view line);

}  // namespace rv
