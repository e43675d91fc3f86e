#pragma once

#include "master/poll_record.h"

namespace rv::master {

// What a sink made of a record it was handed.
enum class SinkResult { Taken, Failed };

// One place a poll run's records go: the spool, the log, standard output,
// the chart. A run hands each record to its sinks in the order they were
// added and stops at the first that fails, so a sink never holds a record
// an earlier one refused (a row in the log is a reading the spool has).
// Why a sink failed is the sink's to tell; the run only learns that it did.
class RecordSink {
public:
    virtual ~RecordSink() = default;

    virtual SinkResult take(const PollRecord& record) = 0;
    // An alarm's start or end; only a log keeps them.
    virtual SinkResult take(const AlarmRecord&) { return SinkResult::Taken; }
};

}  // namespace rv::master
