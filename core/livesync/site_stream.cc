#include "core/livesync/site_stream.h"

#include "core/livesync/coordinator.h"
#include "core/livesync/followed.h"
#include "core/livesync/hub.h"

namespace fernwick::livesync {

SiteStream::SiteStream(std::shared_ptr<Site> site, Coordinator& coord, Hub& hub, const base::Context& ctx,
                       size_t capacity)
    : site_(std::move(site)),
      coord_(coord),
      hub_(hub),
      ch_(std::make_shared<base::Chan<Queued>>(capacity)),
      end_(base::WithCancel(base::Background())),
      wait_(base::WithCancel(ctx)) {
  on_end_ = end_.OnDone([w = wait_] { w.Cancel(); });
  on_closing_ = hub_.Closing().OnDone([w = wait_] { w.Cancel(); });
}

SiteStream::~SiteStream() {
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

server::LiveStream::Wake SiteStream::Next(std::chrono::steady_clock::time_point deadline, std::string* tag,
                                          std::shared_ptr<const std::string>* frame) {
  if (wait_.Done()) return Wake::kEnded;
  std::optional<Queued> q = ch_->Recv(wait_, deadline);
  if (wait_.Done()) return Wake::kEnded;
  if (!q) return Wake::kDeadline;
  *tag = std::move(q->tag);
  *frame = q->frame.Shared();  // made here, by the first stream that writes it
  return Wake::kFrame;
}

}  // namespace fernwick::livesync
