// A recording's records read on a thread of their own, a batch at a time, while the caller
// times the batch before: parsing a day's text and timing its beats go side by side. The
// records, and what the reader says at their end, are the reader's own, in its order. Where no
// thread can be had, the caller reads each batch itself, with the same results.
#ifndef TREVANIX_HRV_AHEAD_H
#define TREVANIX_HRV_AHEAD_H

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "recording/recording.h"

class ReadAhead {
  public:
    // Starts reading at once; the reader is not to be touched until Next has come back empty.
    explicit ReadAhead(RecordingReader& reader);
    // Stops the reading where it is, if it has not ended.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next records, at least one; none once the reader has ended. The batch before is
    // given back by this call.
    const std::vector<Sample>& Next();
    // How the reader ended (END, BAD or UNREADABLE), once Next has come back empty.
    RecordingReader::Result result() const { return result_; }

  private:
    enum { kBatch = 4096, kBatches = 4 };
    void Run();
    RecordingReader::Result Fill(std::vector<Sample>& batch);  // up to kBatch records

    RecordingReader& reader_;
    std::vector<Sample> batches_[kBatches];
    const std::vector<Sample> none_;
    // Batches filled, and batches given back, from the first: the ones between are the
    // caller's, the one it holds among them.
    size_t filled_ = 0, returned_ = 0;
    bool alone_ = false;  // no thread: Next reads
    bool holding_ = false, ended_ = false, stop_ = false;
    RecordingReader::Result result_ = RecordingReader::END;
    std::mutex lock_;
    std::condition_variable changed_;
    std::thread thread_;
};

#endif
