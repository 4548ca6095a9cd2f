#include "core/program/services/call_log.h"

#include <system_error>
#include <utility>

namespace fernwick::svchost {

void CallLog::Add(std::string id, pageapps::Activity entry) {
  if (!write_) return;
  Line line{std::move(id), std::move(entry), std::chrono::system_clock::now()};
  bool queued = false, wake = false;
  {
    std::lock_guard lk(mu_);
    if (!closed_ && waiting_.size() < limit_) {
      if (!writer_.joinable()) {
        // A system out of threads leaves the lines to their callers.
        try {
          writer_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
        }
      }
      if (writer_.joinable()) {
        waiting_.push_back(std::move(line));
        queued = true;
        wake = idle_;
        idle_ = false;
      }
    }
  }
  if (!queued) return WriteWaiting(&line);
  if (wake) cv_.notify_one();
}

void CallLog::WriteWaiting(Line* own) {
  std::lock_guard w(write_mu_);
  std::deque<Line> lines;
  {
    std::lock_guard lk(mu_);
    lines.swap(waiting_);
  }
  if (own) lines.push_back(std::move(*own));
  Write(lines);
}

void CallLog::Write(std::deque<Line>& lines) {
  for (size_t i = 0; i < lines.size();) {
    const std::string& id = lines[i].id;
    std::vector<pageapps::Activity> run;
    for (; i < lines.size() && lines[i].id == id; ++i) {
      Line& l = lines[i];
      if (!l.entry.at.set) l.entry.at = pageapps::Stamp::Local(l.added);
      run.push_back(std::move(l.entry));
    }
    write_(id, std::move(run));
  }
}

void CallLog::Run() {
  std::unique_lock lk(mu_);
  for (;;) {
    if (waiting_.empty() && !closed_) {
      idle_ = true;
      cv_.wait(lk, [&] { return !waiting_.empty() || closed_; });
      idle_ = false;
    }
    if (waiting_.empty()) return;  // closed
    // What comes meanwhile goes out with it.
    cv_.wait_for(lk, kGather, [&] { return closed_; });
    lk.unlock();
    WriteWaiting();
    lk.lock();
  }
}

void CallLog::Close() {
  std::thread writer;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    writer = std::move(writer_);
  }
  cv_.notify_all();
  if (writer.joinable()) writer.join();
  WriteWaiting();
}

}  // namespace fernwick::svchost
