#include "core/pages/live_sync/site_stream.h"

#include "core/pages/live_sync/coordinator.h"
#include "core/pages/live_sync/followed.h"
#include "core/pages/live_sync/hub.h"
#include "core/pages/live_sync/outlet.h"

namespace fernwick::livesync {

SiteStream::SiteStream(std::shared_ptr<Site> site, Coordinator& coord, Hub& hub, const base::Context& ctx,
                       size_t capacity)
    : site_(std::move(site)),
      coord_(coord),
      hub_(hub),
      ch_(std::make_shared<base::Chan<Queued>>(capacity)),
      end_(base::WithCancel(base::Background())),
      wait_(base::WithCancel(ctx)),
      outlet_(std::make_shared<Outlet>(ch_, wait_)) {
  on_end_ = end_.OnDone([w = wait_] { w.Cancel(); });
  on_closing_ = hub_.Closing().OnDone([w = wait_] { w.Cancel(); });
}

SiteStream::~SiteStream() {
  outlet_->Close();
  for (const auto& s : subs_) coord_.Remove(s);
  end_.RemoveOnDone(on_end_);
  hub_.Closing().RemoveOnDone(on_closing_);
  wait_.Cancel();
}

server::StreamStart SiteStream::Subscribe(const std::shared_ptr<server::session::File>& doc, std::string_view lane,
                                          int64_t last_event_id, std::string resume_id, std::string stream_id,
                                          std::string tag) {
  auto s = std::make_shared<Subscriber>();
  s->key = doc->Path();
  s->lane = ParseLane(lane);
  s->ch = ch_;
  s->end = end_;
  s->tag = std::move(tag);
  s->outlet = outlet_;
  s->last_event_id = last_event_id;
  s->resume_id = std::move(resume_id);
  s->stream_id = std::move(stream_id);
  subs_.push_back(s);
  AddResult added = coord_.Add(s, Followed{doc, site_});
  server::StreamStart start{added.resume_point, {}, added.resync};
  start.replay.reserve(added.replay.size());
  for (const FrameRef& f : added.replay) start.replay.push_back(f.Shared());
  return start;
}

void SiteStream::OpenWrites(WriteNow write) {
  outlet_->Open([write = std::move(write)](const FrameRef& frame) {
    auto bytes = frame.Shared();
    std::string_view view = *bytes;
    return write(view, std::move(bytes));
  });
}

server::LiveStream::Wake SiteStream::Next(std::chrono::steady_clock::time_point deadline, std::string* tag,
                                          std::shared_ptr<const std::string>* frame) {
  Queued q;
  switch (outlet_->Next(deadline, &q)) {
    case Outlet::Task::kEnded:
      outlet_->Close();  // no publisher writes once the stream's thread leaves
      return Wake::kEnded;
    case Outlet::Task::kDeadline:
      return Wake::kDeadline;
    case Outlet::Task::kFinish:
      return Wake::kFinish;
    case Outlet::Task::kFrame:
      break;
  }
  *tag = std::move(q.tag);
  *frame = q.frame.Shared();  // made here when it was not yet, by the first stream that writes it
  return Wake::kFrame;
}

void SiteStream::Written() { outlet_->Done(); }

}  // namespace fernwick::livesync
