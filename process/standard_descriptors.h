#pragma once

namespace rv {

// Opens /dev/null on each of standard input, output and error that is
// closed. A program started with them closed (`<&- >&- 2>&-`) would
// otherwise hand those numbers to the first files it opens: its records
// would go into the port's lock file, its diagnostics onto the serial line.
// The first thing main() does, before anything is opened. False when a
// closed one could not be opened; elsewhere than on POSIX systems there is
// nothing to do (files and ports there are handles, never these numbers).
bool OpenStandardDescriptors();

}  // namespace rv
