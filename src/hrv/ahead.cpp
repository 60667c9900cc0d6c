#include "ahead.h"

ReadAhead::ReadAhead(RecordingReader& reader) : reader_(reader) {
    for (std::vector<Sample>& b : batches_) b.reserve(kBatch);
    thread_ = std::thread(&ReadAhead::Run, this);
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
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
        batch->clear();
        Sample s;
        RecordingReader::Result r = RecordingReader::RECORD;
        while (batch->size() < kBatch && (r = reader_.Next(s)) == RecordingReader::RECORD)
            batch->push_back(s);
        {
            std::lock_guard<std::mutex> hold(lock_);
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

const std::vector<Sample>& ReadAhead::Next() {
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
