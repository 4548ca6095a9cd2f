// One question for the person, the answer that releases its asker, and the
// interface through which code asks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shared/app_records/records.h"
#include "lib/base/context.h"
#include "lib/base/error.h"

namespace fernwick::confirm {

// Gives AI reads for a question while it waits: calls show any number of
// times with a read and whether the question's revision must rise. It must
// return soon after ctx ends.
using Advice = std::function<void(const base::Context& ctx,
                                  const std::function<void(const pageapps::AIRead&, bool raise_revision)>& show)>;

// One question. Kind, document, program, folder, path and scope form its
// sharing key; answers are the offered choices; the other fields are carried
// for whoever lists the question.
struct Ask {
  // Made, copied, moved and ended in ask.cc alone, not in every unit that keeps one.
  Ask() noexcept;
  Ask(const Ask&);
  Ask(Ask&&) noexcept;
  Ask& operator=(const Ask&);
  Ask& operator=(Ask&&) noexcept;
  ~Ask();

  std::string id;  // empty: the registry draws one
  std::string kind;
  std::string document;
  std::string program;
  std::string folder;
  std::string path;
  std::string identity;
  std::string scope;
  std::string detail;
  std::string origin;
  std::string owner;
  std::vector<std::string> may_ask_for;
  std::vector<std::string> addresses;
  bool clipboard_background = false;
  std::string power;
  std::string target;
  std::vector<std::string> loads;
  std::shared_ptr<const pageapps::Change> code_change;
  std::vector<std::string> answers;
  bool typed = false;  // "allow", "allow-follow" and "installMine" need the typed words
  std::string action;
  bool service = false;
  std::string service_name;
  std::string service_summary;
  std::vector<std::string> service_ops;
  std::string replace_service;
  bool prefer_file = false;
  std::string service_warning;
  std::vector<pageapps::ScriptFix> fixes;
  std::shared_ptr<const pageapps::AIRead> ai_read;
  Advice advise;      // started once for a new question
  bool raise = false;  // wants the person's attention now
};

// The answer that releases an asker. The choice comes first so that
// Reply{"deny"} names a choice.
struct Reply {
  std::string choice;
  std::string id;
  std::string path;  // a chosen absolute path, or empty
  std::string text;  // the typed words as given, or empty
};

// How other code asks the person.
class Confirmer {
 public:
  virtual ~Confirmer() = default;
  // Files or joins a question and waits for its answer; never fails.
  virtual base::Result<Reply> Ask(const base::Context& ctx, const confirm::Ask& ask) = 0;
  // Ends a question with "deny"; an id that is not pending is ignored.
  virtual void Close(const std::string& id) = 0;
};

}  // namespace fernwick::confirm
