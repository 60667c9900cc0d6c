/*
 * Passes records from one reading thread to one caller through a ring of batches. Run fills a slot
 * and then counts it in filled_; Next counts the slot it lent before in returned_ and lends the
 * following one. With a thread, the counts and flags change under lock_, but records are read and
 * written outside it, since a slot belongs to one side at a time.
 */
#include "ahead.h"

#include <system_error>

ReadAhead::ReadAhead(RecordingReader& reader) : reader_(reader) {
    for (std::vector<Sample>& b : batches_) b.reserve(kBatch);
    try {
        thread_ = std::thread(&ReadAhead::Run, this);
    } catch (const std::system_error&) {
        alone_ = true;  // no thread to be had (a limit on memory or on processes)
    }
}

ReadAhead::~ReadAhead() {
    if (alone_) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock, so that Run can't miss it between testing and sleeping. Run looks
        // between batches, so the join may wait for one batch.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReadAhead::Run() {
    for (;;) {
        std::vector<Sample>* batch;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [this] { return stop_ || filled_ - returned_ < kBatches; });
            if (stop_) return;
            batch = &batches_[filled_ % kBatches];
        }
        const RecordingReader::Result r = Fill(*batch);
        {
            std::lock_guard<std::mutex> hold(lock_);
            // An empty batch is not counted, as Next promises at least one record; a short last
            // one is, and is still lent after ended_ is set.
            if (!batch->empty()) ++filled_;
            if (r != RecordingReader::RECORD) {
                result_ = r;
                ended_ = true;
            }
        }
        changed_.notify_all();
        if (r != RecordingReader::RECORD) return;
    }
}

RecordingReader::Result ReadAhead::Fill(std::vector<Sample>& batch) {
    batch.clear();
    Sample s;
    RecordingReader::Result r = RecordingReader::RECORD;
    while (batch.size() < kBatch && (r = reader_.Next(s)) == RecordingReader::RECORD)
        batch.push_back(s);
    return r;
}

const std::vector<Sample>& ReadAhead::Next() {
    if (alone_) {
        // Read here, a batch at a time, as the thread would have.
        if (ended_) return none_;
        const RecordingReader::Result r = Fill(batches_[0]);
        if (r != RecordingReader::RECORD) {
            result_ = r;
            ended_ = true;
        }
        return batches_[0];
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (holding_) {
        ++returned_;
        holding_ = false;
        changed_.notify_all();
    }
    changed_.wait(hold, [this] { return ended_ || filled_ > returned_; });
    if (filled_ == returned_) return none_;
    holding_ = true;
    return batches_[returned_ % kBatches];
}
