// The questions that wait for the person ("Needs you").
//
// Whoever needs an answer calls Ask and waits; the desktop app, the
// dashboard and app windows list the waiting questions (Pending) and answer
// them (Answer). The registry keeps at most 16 questions (a 17th distinct
// one gets "deny" at once), lets identical questions (same kind, document,
// program, folder, path and scope) share one entry, checks every answer
// against the offered choices, the chosen path and the typed words (those
// of the install question its asker judges: wrong words decline it), and
// releases every waiting caller exactly once. Every ending but an answer
// removes the entry; an answered "choose-file" entry stays, settled, until
// its asker closes it or asks again under its id. Nothing survives a
// restart.
//
// One mutex guards everything; the change and raise callbacks are called
// after it is released. Each advice runs on a thread the registry owns and
// cancels (on settling, removal or StopAdvice) and joins (when it is done,
// at latest in the destructor).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/trust/questions/ask.h"

namespace fernwick::confirm {

inline constexpr size_t kMaxQuestions = 16;
// The words a typed question needs, surrounding white space aside.
inline constexpr std::string_view kTypedWords = "R HRINYKUJCK";

inline constexpr std::string_view kNoSuchRequest = "confirm: no such request";
inline constexpr std::string_view kChanged = "confirm: the request changed or was already answered";
inline constexpr std::string_view kNotOffered = "confirm: the answer is not one of the offered choices";
inline constexpr std::string_view kBadPath = "confirm: bad path for this choice";
inline constexpr std::string_view kWordsMismatch = "confirm: the typed words do not match";
inline constexpr std::string_view kNoWords = "confirm: this answer takes no typed words";

// One listed question.
struct Pending {
  std::string id;
  uint64_t revision = 0;
  uint64_t attention = 0;
  confirm::Ask ask;
};

class Registry : public Confirmer {
 public:
  // changed is called after every change of the listing (may be empty).
  explicit Registry(std::function<void()> changed);
  // Cancels and joins every advice; callers still waiting must be gone.
  ~Registry() override;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  base::Result<Reply> Ask(const base::Context& ctx, const confirm::Ask& ask) override;
  void Close(const std::string& id) override;

  base::Status Answer(const std::string& id, uint64_t revision, const std::string& choice, const std::string& path,
                      const std::string& text);
  std::vector<confirm::Pending> Pending() const;
  base::Status Show(const std::string& id);
  void CloseDocument(const std::string& document);
  // Ends every question with "deny" (shutdown).
  void Stop();
  // Stops every advice and drops every shown AI read; true when anything changed.
  bool StopAdvice();
  // The callback for a question that wants attention (again: true when shown again).
  void OnRaise(std::function<void(const confirm::Ask&, bool again)> raise);

 private:
  struct Waiter;
  struct Request;
  using Key = std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>;

  static Key KeyOf(const confirm::Ask& a);
  static void Settle(Request& r, Reply reply);
  void RemoveLocked(const std::shared_ptr<Request>& r);
  void ShowAdvice(const std::shared_ptr<Request>& r, const pageapps::AIRead& read, bool raise_revision);
  void StartAdvice(const std::shared_ptr<Request>& r, Advice advise, base::Context ctx);
  void ReapAdvice();
  void Changed() const;

  std::function<void()> changed_;
  mutable std::mutex mu_;
  std::function<void(const confirm::Ask&, bool)> raise_;
  std::map<std::string, std::shared_ptr<Request>> requests_;
  std::map<Key, std::shared_ptr<Request>> by_key_;
  std::vector<std::shared_ptr<Request>> order_;

  struct AdviceTask {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex advice_mu_;
  std::vector<AdviceTask> advice_;
};

}  // namespace fernwick::confirm
