#include "master/poll_run.h"

#include <QTimer>

#include <algorithm>

namespace rv::master {

PollRun::PollRun(ModbusMaster& master, QObject* parent)
    : QObject(parent), m_loop(master), m_log([this](const LogEvent& event) { emit logChanged(event); })
{
    // Each record by a direct call, before anyone else connected to the
    // loop's polled() hears of it.
    m_loop.setRecordListener(this);
    connect(&m_loop, &PollLoop::finished, this, [this] {
        if (!m_stopped)
            emit ended(RunEnd::Done);
    });
}

void PollRun::pollRecorded(const PollRecord& record)
{
    // Copied only to carry a name: a run without names hands the loop's
    // record out as it is.
    if (m_nameOf)
        take(record);
    else
        handOut(record);
}

void PollRun::setSpool(RecordSink& spool, WhenFailed whenFailed)
{
    std::erase_if(m_slots, [](const Slot& slot) { return slot.role == SinkRole::Spool; });
    m_slots.insert(m_slots.begin(), Slot{&spool, whenFailed, SinkRole::Spool, 0});
}

void PollRun::dropSpool()
{
    // Its slot stays, empty: this may come while a record is handed out.
    for (Slot& slot : m_slots)
        if (slot.role == SinkRole::Spool)
            slot.sink = nullptr;
}

LogEvent PollRun::openLog(const std::string& path, LogRotation rotation, WhenFailed whenFailed)
{
    m_log.close();
    std::erase_if(m_slots, [](const Slot& slot) { return slot.role == SinkRole::Log; });
    const auto now = std::chrono::system_clock::now();
    const LogEvent opened = m_log.open(path, rotation, now, LocalUtcOffset(now));
    if (opened.kind != LogEvent::Kind::Opened)
        return opened;
    const auto afterSpool = std::find_if(m_slots.begin(), m_slots.end(),
                                         [](const Slot& slot) { return slot.role == SinkRole::Output; });
    m_slots.insert(afterSpool, Slot{&m_log, whenFailed, SinkRole::Log, 0});
    return opened;
}

void PollRun::addSink(RecordSink& sink, WhenFailed whenFailed)
{
    const auto outputs = std::count_if(m_slots.begin(), m_slots.end(),
                                       [](const Slot& slot) { return slot.role == SinkRole::Output; });
    m_slots.push_back(Slot{&sink, whenFailed, SinkRole::Output, static_cast<std::size_t>(outputs)});
}

bool PollRun::start(PollPlan plan)
{
    m_stopped = false;
    if (m_loop.start(std::move(plan)))
        return true;
    m_stopped = true;
    QTimer::singleShot(0, this, [this] { emit ended(RunEnd::Refused); });
    return false;
}

void PollRun::stop()
{
    m_stopped = true;
    m_loop.stop();
    dropLog();
}

void PollRun::dropLog()
{
    m_log.close();
    for (Slot& slot : m_slots)
        if (slot.role == SinkRole::Log)
            slot.sink = nullptr;
}

void PollRun::take(PollRecord record)
{
    if (m_nameOf)
        record.name = m_nameOf(record.address);
    handOut(record);
}

void PollRun::take(const AlarmRecord& record)
{
    handOut(record);
}

template <typename Record>
void PollRun::handOut(const Record& record)
{
    // Slots are only emptied while records are handed out, never taken
    // out; a sink's take may stop the run (through an alarm it logs), so
    // stopped is looked at before each sink.
    for (std::size_t i = 0; i < m_slots.size() && !m_stopped; ++i) {
        Slot& slot = m_slots[i];
        if (slot.sink && slot.sink->take(record) == SinkResult::Failed && !failed(slot))
            return;
    }
}

bool PollRun::failed(Slot& slot)
{
    slot.sink = nullptr;
    const bool ends = slot.whenFailed == WhenFailed::EndRun;
    const SinkFailure failure{slot.role, slot.index, ends};
    if (ends)
        stop();
    emit sinkFailed(failure);
    if (ends)
        emit ended(RunEnd::SinkFailed);
    return !ends;
}

}  // namespace rv::master
