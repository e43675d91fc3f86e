#pragma once

#include "cli/record_output.h"
#include "process/journal_stream.h"

#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace rv::cli {

// Standard output takes records (through RecordOutput, every write
// checked), standard error diagnostics; both one line at a time and written
// at once, so a pipe or a killed process loses nothing. A progress bar,
// when shown, is wiped before a record or a diagnostic (on a terminal both
// streams share its line) and drawn again after it; a summary ends it.
//
// Under systemd, with standard error the journal's stream, a diagnostic is
// a warning (`journalctl -p warning` lists every fault of a season), a
// trace line a debug message and a summary plain information; the journal
// names the program, so the line does not again.
class Console {
public:
    Console();

    void record(std::string line)
    {
        hideProgress();
        m_output.write(std::move(line));
        showProgress();
    }
    // The same from a buffer the caller keeps (RecordOutput::writeKept).
    void recordKept(std::string& line)
    {
        hideProgress();
        m_output.writeKept(line);
        showProgress();
    }

    RecordOutput& output() { return m_output; }

    void diagnostic(const std::string& line)
    {
        hideProgress();
        std::fputs(StandardErrorLine(m_journal, JournalPriority::Warning, "rv7316e-cli", line).c_str(), stderr);
        std::fflush(stderr);
        showProgress();
    }

    // A line of the wire trace, as it is.
    void trace(const QString& line)
    {
        hideProgress();
        std::fputs(StandardErrorLine(m_journal, JournalPriority::Debug, {}, line.toStdString()).c_str(), stderr);
        std::fflush(stderr);
        showProgress();
    }

    // A summary line, without the program's name in front.
    void summary(const std::string& line)
    {
        endProgress();
        std::fputs(StandardErrorLine(m_journal, JournalPriority::Info, {}, line).c_str(), stderr);
        std::fflush(stderr);
    }

    bool showsProgress() const { return m_progress; }

    void progress(int done, int total, int found)
    {
        if (!m_progress)
            return;
        m_bar = Bar{done, total, found};
        showProgress();
    }

    // Wipes the bar for good, until the next progress().
    void endProgress()
    {
        hideProgress();
        m_bar.reset();
    }

private:
    struct Bar {
        int done;
        int total;
        int found;
    };

    void showProgress()
    {
        if (!m_bar)
            return;
        constexpr int kWidth = 40;
        const int filled = m_bar->total > 0 ? m_bar->done * kWidth / m_bar->total : kWidth;
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\r[%s] %d/%d, %d found", bar.c_str(), m_bar->done, m_bar->total, m_bar->found);
        std::fflush(stderr);
        m_barShown = true;
    }

    void hideProgress()
    {
        if (!m_barShown)
            return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_barShown = false;
    }

    RecordOutput m_output;
    bool m_progress;
    bool m_journal = StandardErrorIsTheJournal();
    std::optional<Bar> m_bar;
    bool m_barShown = false;
};

}  // namespace rv::cli
